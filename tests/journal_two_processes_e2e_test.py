"""Two platform processes (two tavenor-host sessions at the same time, each with its own emulator)
take 200 payments each into one data directory. Both save after every payment, so each save
meets the other's records in payments.json; in the end the file must hold the newest 200 of all
400 payments in time order, none lost in between."""
import json
import math
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import Emulator, HostSession  # noqa: E402

PAYMENTS = 200
KEPT = 200
BOUND_SEC = 600  # a hang fails the test instead of stalling the suite


class Payer(threading.Thread):
    """One host session paying PAYMENTS times; payments: (reference, amount, sent, answered)."""

    def __init__(self, emulator, data, first_amount):
        super().__init__(daemon=True)
        self.session = HostSession(data=data)
        self.emulator = emulator
        self.first_amount = first_amount
        self.payments = []
        self.failure = None
        self.run_result = None

    def run(self):
        try:
            for setting in ("pollintervalms s:1", "requesttimeoutsec s:5", "connecttimeoutsec s:5",
                            f"address s:http://{self.emulator.address}"):
                self.session.call("SetParameter s:" + setting)
            for amount in range(self.first_amount, self.first_amount + PAYMENTS):
                # The record's moment lies between these two readings of the same clock.
                sent = time.time()
                record = self.session.call(f"PayByCard e s:- n:{amount} s:- s:- s:- s:-")
                answered = time.time()
                if record.get("result") != {"type": "BOOL", "value": True}:
                    self.failure = f"payment of {amount}: {record}"
                    break
                reference = {c["param"]: c["value"] for c in record["changed"]}[4]
                self.payments.append((reference, amount, sent, answered))
        except Exception as error:  # reported by the test thread
            self.failure = repr(error)
        finally:
            self.run_result = self.session.close()


class JournalTwoProcessesTest(unittest.TestCase):
    def test_two_processes_paying_at_once_keep_the_newest_200_of_all(self):
        data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, data, True)
        with Emulator("--delay-ms", "10") as first, Emulator("--delay-ms", "10") as second:
            payers = [Payer(first, data, 1000), Payer(second, data, 5000)]
            for payer in payers:
                payer.start()
            deadline = time.monotonic() + BOUND_SEC
            for payer in payers:
                payer.join(max(1, deadline - time.monotonic()))
            for payer in payers:
                if payer.is_alive():
                    payer.session.process.kill()
                    self.fail("a host session hung")
                self.assertIsNone(payer.failure)
                run = payer.run_result
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual((run.end["leaked"], run.end["doubleFrees"], run.end["badStrings"]), (0, 0, 0))
                self.assertEqual(len(payer.payments), PAYMENTS)

        with open(os.path.join(data, "payments.json"), "rb") as raw:
            items = json.loads(raw.read().decode("utf-8"))["items"]
        kept = [(item["key"], item["amount"]) for item in items]
        times = [item["time"] for item in items]
        self.assertEqual(len(kept), KEPT)
        self.assertEqual(times, sorted(times))
        moments = dict(zip(kept, times))
        oldest_kept = min(times)
        for payer in payers:
            made = [(reference, amount) for reference, amount, _, _ in payer.payments]
            mine = [record for record in kept if record in made]
            dropped = len(made) - len(mine)
            # Each process's kept payments are its newest ones, in the order they were made.
            self.assertEqual(mine, made[dropped:])
            for reference, amount, sent, answered in payer.payments[dropped:]:
                self.assertTrue(math.floor(sent) <= moments[reference, amount] <= answered)
            # A dropped payment is no newer than the oldest one kept. Its moment is known only to
            # lie at or after the whole second in which its call was sent.
            for reference, amount, sent, _ in payer.payments[:dropped]:
                self.assertLessEqual(math.floor(sent), oldest_kept, (reference, amount))
        # The two sessions did pay alongside each other.
        (a_start, a_end), (b_start, b_end) = [(p.payments[0][2], p.payments[-1][3]) for p in payers]
        self.assertTrue(a_start < b_end and b_start < a_end)

if __name__ == "__main__":
    unittest.main(verbosity=2)
