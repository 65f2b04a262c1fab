"""Runs tavenor-host with the built add-in and returns its JSON records; starts tavenor-emulator.

Set by CTest: TAVENOR_HOST and TAVENOR_ADDIN (paths of the built files), TAVENOR_EMULATOR (the
Linux emulator, which also serves the Windows build under wine); for Windows builds also
TAVENOR_WINE_RUN (scripts/wine-run.sh) and TAVENOR_WINE_BUILD, and then every path the Windows
program sees is given as a Z: path.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import urllib.parse
import unittest
import urllib.request

HOST = os.environ["TAVENOR_HOST"]
ADDIN = os.environ["TAVENOR_ADDIN"]
EMULATOR = os.environ.get("TAVENOR_EMULATOR")
WINE_RUN = os.environ.get("TAVENOR_WINE_RUN")


def project_version():
    """The version the binaries report: the one project() declares in the top CMakeLists.txt."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")
    with open(top, encoding="utf-8") as f:
        found = re.search(r"project\(\s*Tavenor\s+VERSION\s+([0-9.]+)", f.read())
    return found.group(1)


VERSION = project_version()


def native(path):
    """The path as the host program sees it."""
    if not WINE_RUN:
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class HostRun:
    """One run: records (one per call, in order), the closing @end record and the exit code."""

    def __init__(self, records, code, stderr):
        self.calls = [r for r in records if r["call"] != "@end"]
        ends = [r for r in records if r["call"] == "@end"]
        self.end = ends[0] if ends else None
        self.code = code
        self.stderr = stderr


class HostProcess:
    """A host session running in the background; wait() gives its HostRun."""

    def __init__(self, calls, options=(), data=None):
        self.work = tempfile.mkdtemp(prefix="tavenor-e2e-")
        script = os.path.join(self.work, "calls.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("\n".join(calls) + "\n")
        if data is None:
            data = os.path.join(self.work, "data")
            os.mkdir(data)
        command = ([WINE_RUN] if WINE_RUN else []) + [HOST, "--json", *options, "--script", native(script), native(ADDIN)]
        env = dict(os.environ, TAVENOR_DATA=native(data))
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def wait(self, timeout=300):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise
        finally:
            shutil.rmtree(self.work, ignore_errors=True)
        records = [json.loads(line) for line in out.decode("ascii").splitlines() if line.startswith("{")]
        return HostRun(records, self.process.returncode, err.decode("utf-8", "replace"))


class HostSession:
    """A host session fed one call at a time on its standard input (--stdin): call() sends a call
    and returns its record, so the next call can be built from the answers; close() ends the
    input and gives the HostRun of the whole session. pid is the host program's process id.
    preexec_fn runs in the child before the host starts (to run it as another user, say)."""

    def __init__(self, options=(), data=None, preexec_fn=None):
        self.work = tempfile.mkdtemp(prefix="tavenor-e2e-")
        if data is None:
            data = os.path.join(self.work, "data")
            os.mkdir(data)
        command = ([WINE_RUN] if WINE_RUN else []) + [HOST, "--json", *options, "--stdin", native(ADDIN)]
        env = dict(os.environ, TAVENOR_DATA=native(data))
        self.stderr = tempfile.TemporaryFile(dir=self.work)
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
                                        env=env, preexec_fn=preexec_fn)
        self.pid = self.process.pid
        self.records = []

    def call(self, line):
        """Runs one call; its record (a hang here is caught by the caller's outer time-out)."""
        self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError(f"tavenor-host ended at {line!r}: {self.read_stderr()}")
        record = json.loads(answer.decode("ascii"))
        self.records.append(record)
        return record

    def read_stderr(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def close(self, timeout=300):
        self.process.stdin.close()
        try:
            rest = self.process.stdout.read()
            self.process.stdout.close()
            self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
        records = self.records + [json.loads(line) for line in rest.decode("ascii").splitlines() if line.startswith("{")]
        run = HostRun(records, self.process.returncode, self.read_stderr())
        self.stderr.close()
        shutil.rmtree(self.work, ignore_errors=True)
        return run


def run_host(calls, options=(), data=None):
    """Runs the calls (one per line of a UTF-8 script) in one host session. data: the folder the
    add-in uses as TAVENOR_DATA (a fresh one, removed afterwards, when None)."""
    return HostProcess(calls, options, data).wait()


class Emulator:
    """tavenor-emulator on a free loopback port, stopped by stop() (or at the end of a with)."""

    def __init__(self, *options):
        if not EMULATOR or not os.path.exists(EMULATOR):
            raise RuntimeError(f"tavenor-emulator not found at {EMULATOR!r}: build the linux preset first")
        self.work = tempfile.mkdtemp(prefix="tavenor-emulator-")
        port_file = os.path.join(self.work, "port")
        self.process = subprocess.Popen(
            [EMULATOR, "--port", "0", "--port-file", port_file, "--delay-ms", "20", "--register-delay-ms", "0",
             "--quiet", *options],
            stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("tavenor-emulator did not start")
            time.sleep(0.01)
        with open(port_file) as text:
            self.port = int(text.read().strip())
        self.address = f"127.0.0.1:{self.port}"

    def control(self, _call, **params):
        """A control call under /emulator/; its JSON answer."""
        query = urllib.parse.urlencode({k: str(v).lower() if isinstance(v, bool) else v for k, v in params.items()})
        url = f"http://127.0.0.1:{self.port}/emulator/{_call}" + (f"?{query}" if query else "")
        with urllib.request.urlopen(url, timeout=30) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def requests(self, path=None):
        """The API requests answered so far (of one path when given)."""
        log = self.control("log")["requests"]
        return [r for r in log if path is None or r["path"] == path]

    def transactions(self):
        return self.control("state")["terminal"]["transactions"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class EmulatorCase(unittest.TestCase):
    """Tests sharing one emulator (started with EMULATOR_OPTIONS), reset before each test, and a
    fresh data folder per test in self.data."""

    EMULATOR_OPTIONS = ()

    @classmethod
    def setUpClass(cls):
        cls.emulator = Emulator(*cls.EMULATOR_OPTIONS)

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()

    def setUp(self):
        self.emulator.control("reset")
        self.data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, self.data, True)
