#!/usr/bin/env python3
"""Soak: payment-and-refund cycles through one tavenor-host session (the built Linux add-in)
against tavenor-emulator with a 1 ms poll interval. It prints the host process's resident memory
(VmRSS) and open file handles (/proc/PID/fd) at the start, every --every cycles and at the end,
and fails when they do not stay flat after the first sample interval (the first cycles build the
terminal client, the session and the journal once), when any call fails, or when the host ends
with leaked or doubly freed strings or a non-zero exit code (which, on the linux-asan build, is
also how LeakSanitizer reports a leak).

Not part of make test at full length (10,000 cycles take minutes); run it by hand:

    nice python3 tests/soak.py                      # 10,000 cycles, dist/linux-x86_64
    python3 tests/soak.py --cycles 200 --every 50 --leaks --dist dist/linux-asan   # the leak check

The 200-cycle run on the linux-asan build is registered with CTest as soak_leak_check. The
figures of the last full run are in tests/SOAK.md.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cycles", type=int, default=10000)
    parser.add_argument("--every", type=int, default=1000, help="cycles between samples")
    parser.add_argument("--dist", default=os.path.join(HERE, "..", "dist", "linux-x86_64"),
                        help="folder of tavenor-host, libtavenor.so and tavenor-emulator "
                             "(TAVENOR_HOST, TAVENOR_ADDIN, TAVENOR_EMULATOR override it)")
    parser.add_argument("--rss-growth-kib", type=int, default=1024,
                        help="most the resident memory may grow from the first interval's sample to the end")
    parser.add_argument("--leaks", action="store_true",
                        help="a sanitizer build: LeakSanitizer on in the host, no bound on resident memory "
                             "(AddressSanitizer's quarantine keeps freed blocks)")
    return parser.parse_args()


ARGS = parse_arguments()
if ARGS.leaks:
    os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=1"]))
for variable, name in (("TAVENOR_HOST", "tavenor-host"), ("TAVENOR_ADDIN", "libtavenor.so"),
                       ("TAVENOR_EMULATOR", "tavenor-emulator")):
    os.environ.setdefault(variable, os.path.abspath(os.path.join(ARGS.dist, name)))
sys.path.insert(0, HERE)
from hostrun import WINE_RUN, Emulator, HostSession  # noqa: E402

OUT = "s:-"
OK = {"type": "BOOL", "value": True}


def sample(pid):
    """(resident KiB, open file handles) of the process."""
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return rss, len(os.listdir(f"/proc/{pid}/fd"))


def checked(session, call):
    record = session.call(call)
    if record.get("result") != OK:
        raise SystemExit(f"soak: {call!r} failed: {record}")
    return record


def main():
    if WINE_RUN:
        raise SystemExit("soak: native builds only (it reads the host's /proc entries)")
    data = tempfile.mkdtemp(prefix="tavenor-soak-")
    samples = []
    started = time.monotonic()
    try:
        with Emulator("--delay-ms", "0") as emulator:
            session = HostSession(data=data)
            for setting in ("pollintervalms s:1", "requesttimeoutsec s:5", "connecttimeoutsec s:5",
                            f"address s:http://{emulator.address}"):
                checked(session, "SetParameter s:" + setting)
            samples.append((0, *sample(session.pid)))
            print(f"{'cycles':>7} {'VmRSS KiB':>10} {'fds':>4} {'seconds':>8}", flush=True)
            print(f"{0:>7} {samples[0][1]:>10} {samples[0][2]:>4} {0:>8.1f}", flush=True)
            for cycle in range(1, ARGS.cycles + 1):
                amount = 100 + cycle % 900
                paid = checked(session, f"PayByCard e {OUT} n:{amount} {OUT} {OUT} {OUT} {OUT}")
                reference = {c["param"]: c["value"] for c in paid["changed"]}[4]
                # Amount 0: the refund takes the paid amount from the journal.
                checked(session, f'RefundByCard e {OUT} n:0 {OUT} s:"{reference}" {OUT} {OUT}')
                if cycle % ARGS.every == 0 or cycle == ARGS.cycles:
                    samples.append((cycle, *sample(session.pid)))
                    print(f"{cycle:>7} {samples[-1][1]:>10} {samples[-1][2]:>4} {time.monotonic() - started:>8.1f}",
                          flush=True)
            run = session.close()
    finally:
        shutil.rmtree(data, ignore_errors=True)

    problems = []
    if run.code != 0:
        problems.append(f"host exit code {run.code}: {run.stderr[-4000:]}")
    ledger = (run.end or {})
    if (ledger.get("leaked"), ledger.get("doubleFrees"), ledger.get("badStrings")) != (0, 0, 0):
        problems.append(f"strings handed over: {ledger}")
    settled = samples[1] if len(samples) > 2 else samples[0]
    if any(fds != settled[2] for _, _, fds in samples[samples.index(settled):]):
        problems.append("open file handles changed after the first interval")
    growth = samples[-1][1] - settled[1]
    if growth > ARGS.rss_growth_kib and not ARGS.leaks:
        problems.append(f"resident memory grew by {growth} KiB after the first interval")
    print(f"{ARGS.cycles} cycles ({2 * ARGS.cycles} operations) in {time.monotonic() - started:.0f} s; "
          f"RSS growth after cycle {settled[0]}: {growth} KiB; strings allocated {ledger.get('allocations')}, "
          f"freed {ledger.get('frees')}, leaked {ledger.get('leaked')}")
    for problem in problems:
        print("soak: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
