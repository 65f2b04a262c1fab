"""Two processes with one cash name (two platform windows, a terminal server) share one session
file: when the terminal refuses or outdates the tokens, one renews and the other takes the renewed
tokens instead of revoking them, so neither locks the cash desk out."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import Emulator, HostSession  # noqa: E402

SETTINGS = ["SetParameter s:pollintervalms s:5", "SetParameter s:requesttimeoutsec s:2",
            "SetParameter s:connecttimeoutsec s:1", "SetParameter s:registertimeoutsec s:2",
            "SetParameter s:cashname s:KASSA1"]


def pay(amount):
    return f"PayByCard e s:- n:{amount} s:- s:- s:- s:-"


class SharedSessionTest(unittest.TestCase):
    def test_two_processes_renewing_one_session_fail_no_payment(self):
        data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, data, True)
        with Emulator("--auto", "card", "--token-lifetime-sec", "302") as emulator:
            desks = [HostSession(data=data) for _ in range(2)]
            for desk in desks:
                for call in SETTINGS + [f"SetParameter s:address s:{emulator.address}"]:
                    desk.call(call)
            failed = []
            # The cash desk's two windows take turns (the terminal runs one operation at a time).
            # Tokens live just past the driver's renewal margin, so both renew every few seconds,
            # and every fifth round the terminal outdates them at once.
            for n in range(45):
                if n % 5 == 0:
                    emulator.control("session/expire")
                for i, desk in enumerate(desks):
                    record = desk.call(pay(1000 * (i + 1) + n))
                    if record["result"] != {"type": "BOOL", "value": True}:
                        failed.append(record["lastError"]["text"])
            for desk in desks:
                run = desk.close()
                self.assertEqual(run.code, 0, run.stderr)
            self.assertEqual(failed, [])
            paid = [t for t in emulator.transactions() if not t["isRefund"]]
            self.assertEqual(len(paid), 90)
            # One registration for the cash name; renewals only through revoke.
            self.assertEqual(len(emulator.requests("/v2/register")), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
