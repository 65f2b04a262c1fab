#!/usr/bin/env python3
"""The release's end-to-end smoke: DeviceTest, a payment, its refund, a second payment and its
emergency cancel, through an unpacked tavenor-host and add-in against an unpacked tavenor-emulator
on loopback. Exits 0 when every step did what a cash desk expects, else prints the step and 1.

  release_smoke.py --emulator PATH --addin PATH --host PATH [--run PREFIX ...] [--data DIR]
                   [--data-here DIR] [--windows] [--label TEXT]

Runs once over HTTP and once over HTTPS (the address names the scheme). --run is put before the
host's command line (wine-run.sh, or chroot ROOT); --data is the data folder as the host sees it
and --data-here the same folder as this script sees it (inside a root); --windows gives the paths
as Z: for wine. On Linux the data folder must then hold the machine key and, for HTTPS, a pinned
key digest: both are computed with libcrypto, which the add-in opens at run time.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time


def start_emulator(path, work, https):
    port_file = os.path.join(work, "port-https" if https else "port")
    process = subprocess.Popen([path, "--port", "0", "--port-file", port_file, "--delay-ms", "50",
                                "--register-delay-ms", "0", "--quiet", *(["--https"] if https else [])],
                               stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not os.path.exists(port_file):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            sys.exit("release smoke: the emulator did not start")
        time.sleep(0.02)
    with open(port_file) as f:
        return process, int(f.read().strip())


def check_crypto(label, data):
    """The machine key and the HTTPS session's pin: both come from libcrypto."""
    key = os.path.join(data, "key")
    if not os.path.exists(key) or os.path.getsize(key) != 32:
        sys.exit(f"release smoke {label}: no machine key: libcrypto was not usable")
    pins = []
    for name in os.listdir(data):
        if name.startswith("session-") and name.endswith(".json"):
            with open(os.path.join(data, name), encoding="utf-8") as f:
                pins.append(json.load(f).get("pin", ""))
    if not any(len(pin) == 64 for pin in pins):
        sys.exit(f"release smoke {label}: no pinned HTTPS key in the session files: {pins}")
    print(f"  {label}: libcrypto: machine key and HTTPS key pin present")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def smoke(args, label, address, data):
    addin = windows_path(args.addin) if args.windows else args.addin

    def host(*calls):
        command = args.run + [args.host, "--json", addin, f"SetParameter s:address s:{address}",
                              "SetParameter s:pollintervalms s:20", *calls]
        done = subprocess.run(command, capture_output=True, timeout=300,
                              env=dict(os.environ, TAVENOR_DATA=windows_path(data) if args.windows else data))
        records = [json.loads(line) for line in done.stdout.decode("utf-8", "replace").splitlines()
                   if line.startswith("{")]
        if done.returncode != 0:
            sys.exit(f"release smoke {label}: host exit {done.returncode}: "
                     f"{done.stderr.decode('utf-8', 'replace')[-2000:]}")
        return [r for r in records if r["call"] not in ("@end", "SetParameter")]

    def check(record, what):
        ok = record["result"]["value"] is True
        print(f"  {label}: {what}: {'ok' if ok else 'FAILED: ' + record['lastError']['text']}")
        if not ok:
            sys.exit(1)
        return {c["param"]: c["value"] for c in record["changed"]}

    version, connect, test, pay = host("GetVersion", "Connect s:", "DeviceTest s: s:",
                                       "PayByCard e s: n:1500 s: s: s: s:")
    print(f"  {label}: GetVersion {version['result']['value']}")
    check(connect, "Connect")
    print(f"  {label}: {check(test, 'DeviceTest').get(0, '')}")
    reference = check(pay, "PayByCard 1500")[4]
    refund, pay2, cancel = host(f"RefundByCard e s: n:0 s: s:{reference} s: s:",
                                "PayByCard e s: n:700 s: s: s: s:", "EmergencyCancel s:")
    check(refund, f"RefundByCard {reference}")
    check(pay2, "PayByCard 700")
    check(cancel, "EmergencyCancel")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--addin", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--run", action="append", default=[])
    parser.add_argument("--data")
    parser.add_argument("--data-here")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--label", default="")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tavenor-release-smoke-")
    data = args.data or os.path.join(work, "data")
    if not args.data:
        os.mkdir(data)
    for scheme in ("http", "https"):
        emulator, port = start_emulator(args.emulator, work, scheme == "https")
        try:
            smoke(args, f"{args.label} {scheme}", f"{scheme}://127.0.0.1:{port}", data)
        finally:
            emulator.terminate()
            emulator.wait(timeout=30)
    if not args.windows:
        check_crypto(args.label, args.data_here or data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
