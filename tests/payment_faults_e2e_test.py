"""A payment through tavenor-host and the built add-in while the emulator breaks the link at one
exchange of it (registration, payment start, the first or a later status request, actualize) in
each way it can: a dropped connection, a reset in mid-answer, a stall beyond the receive time-out,
a non-JSON HTTP 500 page and an HTTP 401. Each case checks the cashier's exact text, that the
journal holds the payment exactly when the call reported success, and that the host ends whole
within a generous bound."""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import Emulator, HostProcess  # noqa: E402

LOST_LINK_LIMIT = 2
SETTINGS = ["SetParameter s:pollintervalms s:5", "SetParameter s:requesttimeoutsec s:1",
            "SetParameter s:connecttimeoutsec s:1", "SetParameter s:registertimeoutsec s:2",
            f"SetParameter s:lostlinklimit s:{LOST_LINK_LIMIT}"]
PAY = "PayByCard e s:- n:1500 s:- s:- s:- s:-"
# Longer than any time-out of a case: a hang fails the case instead of stalling the suite.
HOST_BOUND_SEC = 120

# A connection closed without an answer reads the same on every build.
DROPPED = "Нет связи с терминалом: соединение прервано."
RESET = "Нет связи с терминалом: соединение прервано."
STALLED = "Нет связи с терминалом: таймаут ответа."
GARBLED = "Терминал вернул непонятный ответ (HTTP 500)."
REFUSED = "Терминал вернул ошибку 401."
NOT_CONFIRMED = "Терминал не подтвердил регистрацию кассы. Нажмите «Разрешить» на терминале и повторите."
PAID = None


ADVICE = (" Исход операции неизвестен: не оформляйте её вручную, а повторите — драйвер сначала узнает у терминала, "
          "прошла ли она, и не проведёт её дважды.")


def uncertain(text):
    """An outcome the driver cannot know: the request may have been carried out all the same."""
    return text + ADVICE


def lost(text):
    return "Потеряна связь с терминалом во время операции. " + text + ADVICE


def timed_out(process_id):
    return f"Терминал не завершил операцию за 1 с (операция {process_id})." + ADVICE


# The emulator's faults: the stall outlasts the receive time-out (the registration's is 2 s).
FAULTS = {
    "close": {"kind": "close"},
    "reset": {"kind": "reset"},
    "stall": {"kind": "delay", "ms": 2500},
    "nonjson": {"kind": "nonjson"},
    "401": {"kind": "unauthorized"},
}

# exchange: (path, first faulted call, calls faulted in a row, outcome queued, operation time-out,
#            what the cashier gets for each fault: a text, a text made from the operation's id, or PAID)
CASES = {
    # A registration that reached the terminal and got no answer in time asks for "Разрешить";
    # 401 is no session refusal here, just an error code.
    "register": ("/v2/register", 1, 1, {"kind": "card"}, 60,
                 {"close": DROPPED, "reset": RESET, "stall": NOT_CONFIRMED, "nonjson": GARBLED, "401": REFUSED}),
    # A refused session is renewed through revoke and the payment sent once more.
    "payment": ("/v2/payment", 1, 1, {"kind": "card"}, 60,
                {"close": uncertain(DROPPED), "reset": uncertain(RESET), "stall": uncertain(STALLED),
                 "nonjson": uncertain(GARBLED), "401": PAID}),
    # As many failures in a row as the lost-link limit end polling; an unreadable answer ends it
    # at once; a 401 that persists after the renewal is the terminal's error.
    "first status": ("/v2/status", 1, LOST_LINK_LIMIT, {"kind": "card"}, 60,
                     {"close": lost(DROPPED), "reset": lost(RESET), "stall": lost(STALLED),
                      "nonjson": uncertain(GARBLED), "401": uncertain(REFUSED)}),
    # One failed status request in the middle of an operation is ridden out.
    "middle status": ("/v2/status", 3, 1, {"kind": "card", "delayMs": 1000}, 60,
                      {"close": PAID, "reset": PAID, "stall": PAID, "nonjson": uncertain(GARBLED), "401": PAID}),
    # A failed refresh of an unknown operation is not repeated within 10 s, so the operation
    # runs into its time-out (the stalled one is resolved on the terminal only after that).
    "actualize": ("/v2/actualize", 1, 1, {"kind": "unknown", "then": "card"}, 1,
                  {"close": timed_out, "reset": timed_out, "stall": timed_out, "nonjson": timed_out,
                   "401": PAID}),
}


class PaymentFaultsTest(unittest.TestCase):
    def test_link_broken_at_each_exchange_in_each_way(self):
        for exchange, (path, call, count, outcome, operation_timeout, expected) in CASES.items():
            for fault, params in FAULTS.items():
                with self.subTest(exchange=exchange, fault=fault):
                    self.check_case(path, call, count, outcome, operation_timeout, params, expected[fault])

    def check_case(self, path, call, count, outcome, operation_timeout, fault, expected):
        data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, data, True)
        # A fresh emulator for every case: a stalled request left behind carries itself out
        # late (a payment would start) and must not meet the next case.
        with Emulator() as emulator:
            emulator.control("outcome", **outcome)
            emulator.control("fault", path=path, call=call, count=count, **fault)
            calls = SETTINGS + [f"SetParameter s:operationtimeoutsec s:{operation_timeout}",
                                f"SetParameter s:address s:http://{emulator.address}", PAY]
            run = HostProcess(calls, data=data).wait(timeout=HOST_BOUND_SEC)
            self.assertEqual(run.code, 0, run.stderr)
            self.assertEqual(len(run.calls), len(calls), run.stderr)
            self.assertEqual((run.end["leaked"], run.end["doubleFrees"], run.end["badStrings"]), (0, 0, 0))
            # The fault did meet the exchange.
            arrived = emulator.control("state")["faultPlan"]["calls"].get(path, 0)
            self.assertGreaterEqual(arrived, call)
            record = run.calls[-1]
            journal = self.journal(data)
            if expected is PAID:
                self.assertEqual(record["result"], {"type": "BOOL", "value": True}, record)
                self.assertEqual(record["lastError"], {"code": 0, "text": ""})
                reference = {c["param"]: c["value"] for c in record["changed"]}[4]
                tx = {t["transactionId"] for t in emulator.transactions()}
                self.assertEqual([(r["key"], r["amount"]) for r in journal], [(reference, 1500)])
                self.assertIn(journal[0]["tx"], tx)
            else:
                if callable(expected):
                    expected = expected(self.process_id(emulator))
                self.assertEqual(record["result"], {"type": "BOOL", "value": False}, record)
                self.assertEqual(record["lastError"], {"code": 1, "text": expected})
                self.assertEqual(record["changed"], [])
                self.assertIsNone(journal)

    @staticmethod
    def process_id(emulator):
        (operation,) = emulator.control("state")["terminal"]["operations"]
        return operation["processId"]

    @staticmethod
    def journal(data):
        try:
            with open(os.path.join(data, "payments.json"), "rb") as raw:
                return json.loads(raw.read().decode("utf-8"))["items"]
        except FileNotFoundError:
            return None


if __name__ == "__main__":
    unittest.main(verbosity=2)
