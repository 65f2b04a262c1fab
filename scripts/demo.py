#!/usr/bin/env python3
"""A cash desk's day against the terminal emulator, through tavenor-host and the built add-in.

Starts tavenor-emulator on a free loopback port, then runs what a cash desk does: set the address,
Connect, DeviceTest (the emulator allows the registration by itself), a card payment of 1500, its
refund by reference number with no amount, a QR payment of 700 and its emergency cancel, and a
declined payment. Prints each step as the cashier and the integrator would read it.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIST = os.path.join(ROOT, "dist", "linux-x86_64")
HOST = os.path.join(DIST, "tavenor-host")
ADDIN = os.path.join(DIST, "libtavenor.so")
EMULATOR = os.path.join(DIST, "tavenor-emulator")
DATA = os.path.join(ROOT, "build", "demo-data")

OUTPUT_NAMES = {1: "card", 3: "operation id", 4: "reference number", 5: "authorization code"}


def start_emulator(workdir):
    port_file = os.path.join(workdir, "port")
    proc = subprocess.Popen(
        [EMULATOR, "--port", "0", "--port-file", port_file, "--delay-ms", "700",
         "--register-delay-ms", "1500", "--quiet"],
        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            with open(port_file) as f:
                text = f.read().strip()
            if text:
                return proc, int(text)
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    sys.exit("the emulator did not start")


def control(port, call):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/emulator/{call}", timeout=10) as reply:
        return json.loads(reply.read())


def run_host(port, calls):
    """Runs the calls in one host process after the settings of the parameter page."""
    settings = [f"SetParameter s:address s:127.0.0.1:{port}", 'SetParameter s:CashName s:"Касса 1"',
                "SetParameter s:pollintervalms s:200"]
    env = dict(os.environ, TAVENOR_DATA=DATA)
    done = subprocess.run([HOST, "--json", ADDIN] + settings + calls, env=env,
                          capture_output=True, text=True, timeout=120)
    records = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        sys.exit(f"tavenor-host failed with exit code {done.returncode}")
    return [r for r in records if r.get("call") not in ("SetParameter", "@end")]


def show(title, record):
    result = record["result"]
    value = result.get("value")
    verdict = {True: "success", False: "FAILED"}.get(value, value)
    print(f"\n== {title}")
    print(f"   {record['call']} -> {verdict}")
    for change in record.get("changed", []):
        name = OUTPUT_NAMES.get(change["param"], f"parameter {change['param']}")
        if change.get("value"):
            print(f"   {name}: {change['value']}")
    error = record["lastError"]
    print(f"   GetLastError: {error['code']} {error['text']!r}" if error["code"] else "   GetLastError: 0 (no error)")
    return record


def output(record, position):
    for change in record.get("changed", []):
        if change["param"] == position:
            return change["value"]
    return ""


def tail(path, count):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()[-count:]
    except OSError:
        return []


def main():
    shutil.rmtree(DATA, ignore_errors=True)
    os.makedirs(DATA, mode=0o700)
    workdir = tempfile.mkdtemp(prefix="tavenor-demo-")
    emulator, port = start_emulator(workdir)
    try:
        print(f"Terminal emulator on http://127.0.0.1:{port}; driver data in {DATA}")

        connect, test, pay = run_host(port, ["Connect e", "DeviceTest e e", "PayByCard e e n:1500 e e e e"])
        show("Connect (the address is set; nothing is sent yet)", connect)
        show("DeviceTest (the cash desk registers; the emulator allows it)", test)
        show("Card payment of 1500 tenge", pay)
        reference = output(pay, 4)

        (refund,) = run_host(port, [f'RefundByCard e e e e s:"{reference}" e e'])
        show(f"Refund of {reference} with no amount (the journal gives 1500)", refund)

        control(port, "outcome?kind=qr")
        qr, cancel = run_host(port, ["PayByCard e e n:700 e e e e", "EmergencyCancel e"])
        show("QR payment of 700 tenge", qr)
        show("Emergency cancel of the last payment", cancel)

        control(port, "outcome?kind=decline&subStatus=Declined&message=Insufficient%20funds")
        (declined,) = run_host(port, ["PayByCard e e n:300 e e e e"])
        show("Payment of 300 tenge declined by the bank", declined)

        journal = os.path.join(DATA, "payments.json")
        print(f"\nPayment journal: {journal}")
        for line in tail(journal, 1):
            print("   " + (line if len(line) < 400 else line[:400] + "..."))
        logs = os.path.join(DATA, "logs")
        newest = sorted(os.listdir(logs))[-1] if os.path.isdir(logs) and os.listdir(logs) else None
        if newest:
            print(f"Driver log: {os.path.join(logs, newest)} (last lines)")
            for line in tail(os.path.join(logs, newest), 8):
                print("   " + line)
        print("\nDemo finished.")
    finally:
        emulator.terminate()
        try:
            emulator.wait(timeout=10)
        except subprocess.TimeoutExpired:
            emulator.kill()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
