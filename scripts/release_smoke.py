#!/usr/bin/env python3
"""The release's end-to-end smoke: DeviceTest, a payment, its refund, a second payment and its
emergency cancel, through an unpacked tavenor-host and add-in against an unpacked tavenor-emulator
on loopback. Exits 0 when every step did what a cash desk expects, else prints the step and 1.

  release_smoke.py --emulator PATH --addin PATH --host PATH [--run PREFIX ...] [--data DIR]
                   [--windows] [--label TEXT]

--run is put before the host's command line (wine-run.sh, or chroot ROOT); --data is the data
folder as the host sees it; --windows gives the add-in path as Z: for wine.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time


def start_emulator(path, work):
    port_file = os.path.join(work, "port")
    process = subprocess.Popen([path, "--port", "0", "--port-file", port_file, "--delay-ms", "50",
                                "--register-delay-ms", "0", "--quiet"], stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not os.path.exists(port_file):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            sys.exit("release smoke: the emulator did not start")
        time.sleep(0.02)
    with open(port_file) as f:
        return process, int(f.read().strip())


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--addin", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--run", action="append", default=[])
    parser.add_argument("--data")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--label", default="")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tavenor-release-smoke-")
    emulator, port = start_emulator(args.emulator, work)
    try:
        data = args.data or os.path.join(work, "data")
        if not args.data:
            os.mkdir(data)
        addin = windows_path(args.addin) if args.windows else args.addin

        def host(*calls):
            command = args.run + [args.host, "--json", addin,
                                  f"SetParameter s:address s:127.0.0.1:{port}",
                                  "SetParameter s:pollintervalms s:20", *calls]
            done = subprocess.run(command, capture_output=True, timeout=300,
                                  env=dict(os.environ, TAVENOR_DATA=windows_path(data) if args.windows else data))
            records = [json.loads(line) for line in done.stdout.decode("utf-8", "replace").splitlines()
                       if line.startswith("{")]
            calls_only = [r for r in records if r["call"] not in ("@end", "SetParameter")]
            if done.returncode != 0:
                sys.exit(f"release smoke {args.label}: host exit {done.returncode}: "
                         f"{done.stderr.decode('utf-8', 'replace')[-2000:]}")
            return calls_only

        def check(record, what):
            ok = record["result"]["value"] is True
            print(f"  {args.label}: {what}: {'ok' if ok else 'FAILED: ' + record['lastError']['text']}")
            if not ok:
                sys.exit(1)
            return {c["param"]: c["value"] for c in record["changed"]}

        version, connect, test, pay = host("GetVersion", "Connect s:", "DeviceTest s: s:",
                                           "PayByCard e s: n:1500 s: s: s: s:")
        print(f"  {args.label}: GetVersion {version['result']['value']}")
        check(connect, "Connect")
        print(f"  {args.label}: {check(test, 'DeviceTest').get(0, '')}")
        paid = check(pay, "PayByCard 1500")
        reference = paid[4]
        refund, pay2, cancel = host(f"RefundByCard e s: n:0 s: s:{reference} s: s:",
                                    "PayByCard e s: n:700 s: s: s: s:", "EmergencyCancel s:")
        check(refund, f"RefundByCard {reference}")
        check(pay2, "PayByCard 700")
        check(cancel, "EmergencyCancel")
        # The sealed session needs libcrypto (opened at run time): its machine key proves it loaded.
        if not args.windows and not args.data and not os.path.getsize(os.path.join(data, "key")):
            sys.exit(f"release smoke {args.label}: no machine key: libcrypto was not usable")
    finally:
        emulator.terminate()
        emulator.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
