"""Runs a test program against two emulators on loopback, one plain HTTP and one HTTPS.

Usage: with_emulators.py EMULATOR -- PROGRAM [ARGS...]

The emulators take free ports; the program finds them in TAVENOR_EMU_HTTP and TAVENOR_EMU_HTTPS.
PROGRAM may be a wrapper (scripts/wine-run.sh test.exe) for a Windows build: the emulators run
natively and the program reaches them on 127.0.0.1. The exit code is the program's; an emulator
that cannot start, or that dies before the program ends, fails the run.
"""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

START_LIMIT_SEC = 20
STOP_LIMIT_SEC = 10


def die_with_parent():
    """In the emulator's process: SIGTERM when this launcher dies, even by SIGKILL (a ctest
    time-out), so that no emulator outlives its run."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_emulator(emulator, folder, name, extra):
    port_file = os.path.join(folder, name + ".port")
    command = [emulator, "--port", "0", "--port-file", port_file, "--quiet",
               "--delay-ms", "20", "--register-delay-ms", "0"] + extra
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, preexec_fn=die_with_parent)
    deadline = time.monotonic() + START_LIMIT_SEC
    while not os.path.exists(port_file):
        if process.poll() is not None or time.monotonic() > deadline:
            stop(process)
            raise RuntimeError(f"{name} emulator did not start: {' '.join(command)}")
        time.sleep(0.02)
    with open(port_file, encoding="ascii") as f:
        return process, f.read().strip()


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(STOP_LIMIT_SEC)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def main(argv):
    if len(argv) < 4 or argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    emulator, program = argv[1], argv[3:]
    if not os.access(emulator, os.X_OK):
        print(f"no emulator at {emulator} (build the linux preset first)", file=sys.stderr)
        return 1
    # A polite stop (SIGTERM, Ctrl-C) still runs the clean-up below.
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: sys.exit(1))
    emulators = []
    with tempfile.TemporaryDirectory(prefix="tavenor-emulators-") as folder:
        try:
            env = dict(os.environ)
            for name, variable, extra in (("http", "TAVENOR_EMU_HTTP", []),
                                          ("https", "TAVENOR_EMU_HTTPS", ["--https"])):
                process, port = start_emulator(emulator, folder, name, extra)
                emulators.append(process)
                env[variable] = port
            code = subprocess.call(program, env=env)
            for process in emulators:
                if process.poll() is not None:
                    print(f"an emulator ended early with {process.returncode}", file=sys.stderr)
                    code = code or 1
            return code
        except RuntimeError as problem:
            print(problem, file=sys.stderr)
            return 1
        finally:
            for process in emulators:
                stop(process)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
