"""Runs tavenor-host with the built add-in and returns its JSON records.

Set by CTest: TAVENOR_HOST and TAVENOR_ADDIN (paths of the built files); for Windows builds also
TAVENOR_WINE_RUN (scripts/wine-run.sh) and TAVENOR_WINE_BUILD, and then every path the Windows
program sees is given as a Z: path.
"""
import json
import os
import shutil
import subprocess
import tempfile

HOST = os.environ["TAVENOR_HOST"]
ADDIN = os.environ["TAVENOR_ADDIN"]
WINE_RUN = os.environ.get("TAVENOR_WINE_RUN")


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


def run_host(calls, options=()):
    """Runs the calls (one per line of a UTF-8 script) in one host session."""
    work = tempfile.mkdtemp(prefix="tavenor-e2e-")
    try:
        script = os.path.join(work, "calls.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("\n".join(calls) + "\n")
        data = os.path.join(work, "data")
        os.mkdir(data)
        command = ([WINE_RUN] if WINE_RUN else []) + [HOST, "--json", *options, "--script", native(script), native(ADDIN)]
        env = dict(os.environ, TAVENOR_DATA=native(data))
        done = subprocess.run(command, capture_output=True, env=env, timeout=300)
        text = done.stdout.decode("ascii")
        records = [json.loads(line) for line in text.splitlines() if line.startswith("{")]
        return HostRun(records, done.returncode, done.stderr.decode("utf-8", "replace"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
