"""The emulator's test amounts, each paid from the platform's side alone: the built add-in
loaded by tavenor-host pays the amount, nothing is queued through the control interface, and the
cashier's result is the one the emulator's README promises for it."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import Emulator, run_host  # noqa: E402

OUT = "s:-"


class TestAmountsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emulator = Emulator()

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()

    def pay(self, amount):
        """DeviceTest, then PayByCard of the amount in a fresh cash desk's session: its record."""
        self.emulator.control("reset")
        data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, data, True)
        calls = [f"SetParameter s:Address s:{self.emulator.address}", "SetParameter s:PollIntervalMs s:10",
                 "SetParameter s:OperationTimeoutSec s:1", "SetParameter s:RequestTimeoutSec s:1",
                 "SetParameter s:LostLinkLimit s:3", "DeviceTest e e",
                 f"PayByCard e {OUT} n:{amount} {OUT} {OUT} {OUT} {OUT}"]
        run = run_host(calls, data=data)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.calls[-2]["result"]["value"], True, run.calls[-2])
        return run.calls[-1]

    def operation(self, amount):
        return next(op for op in self.emulator.control("state")["terminal"]["operations"] if op["amount"] == amount)

    def assert_failed(self, record, text=None, prefix=None):
        self.assertEqual(record["result"]["value"], False, record)
        self.assertEqual(record["changed"], [])
        if text is not None:
            self.assertEqual(record["lastError"]["text"], text)
        if prefix is not None:
            self.assertTrue(record["lastError"]["text"].startswith(prefix), record["lastError"])

    def test_decline_with_a_reason(self):
        self.assert_failed(self.pay(4001), text="Терминал отклонил операцию: Недостаточно средств на карте")
        self.assertEqual(self.operation(4001)["subStatus"], "InsufficientFunds")

    def test_cancel_on_the_terminal(self):
        self.assert_failed(self.pay(4002), text="Операция отменена на терминале.")

    def test_no_answer_until_the_time_out(self):
        self.assert_failed(self.pay(4003), prefix="Терминал не завершил операцию за 1 с (операция ")
        self.assertIn(self.operation(4003)["status"], ("wait", "process"))

    def test_unknown_then_success(self):
        record = self.pay(4004)
        self.assertEqual(record["result"]["value"], True, record)
        self.assertTrue(self.emulator.requests("/v2/actualize"))
        self.assertEqual(self.operation(4004)["status"], "success")

    def test_lost_answer(self):
        self.assert_failed(self.pay(4005))
        # The money moves although the driver never heard of the operation.
        deadline = time.monotonic() + 30
        while self.operation(4005)["status"] != "success" and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual([(t["amount"], t["method"]) for t in self.emulator.transactions()], [(4005, "card")])
        self.assertEqual([r["httpStatus"] for r in self.emulator.requests("/v2/payment")], [0])

    def test_an_ordinary_amount_is_paid(self):
        self.assertEqual(self.pay(4006)["result"]["value"], True)


if __name__ == "__main__":
    unittest.main()
