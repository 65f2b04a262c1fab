"""Operations whose outcome the cash desk did not learn: a time-out, status answers lost, the
answer to the start lost, a repeated "pay", a process killed while polling, partial refunds, a
journal with future-dated records, two cash desks in one data folder and a journal that cannot be
written. Each case is driven through tavenor-host and the built add-in against tavenor-emulator
and judged from the emulator's own state: how many times each customer was charged and which
transaction was refunded."""
import json
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import WINE_RUN, Emulator, HostSession  # noqa: E402

ADVICE = (" Исход операции неизвестен: не оформляйте её вручную, а повторите — драйвер сначала узнает у терминала, "
          "прошла ли она, и не проведёт её дважды.")
SETTINGS = ["SetParameter s:pollintervalms s:5", "SetParameter s:requesttimeoutsec s:1",
            "SetParameter s:connecttimeoutsec s:1", "SetParameter s:registertimeoutsec s:2",
            "SetParameter s:operationtimeoutsec s:30", "SetParameter s:lostlinklimit s:2"]
OUT = "s:-"


def pay(amount):
    return f"PayByCard e {OUT} n:{amount} {OUT} {OUT} {OUT} {OUT}"


def refund(amount, reference):
    return f'RefundByCard e {OUT} n:{amount} {OUT} s:"{reference}" {OUT} {OUT}'


def timed_out(process_id):
    return f"Терминал не завершил операцию за 1 с (операция {process_id})." + ADVICE


def still_running(amount, process_id):
    return (f"Предыдущая оплата на {amount} ₸ ещё не завершена на терминале (операция {process_id}). "
            "Дождитесь её окончания на терминале и повторите.")


# "На терминале прошла оплата на N ₸ (DD.MM HH:MM, ссылочный номер R), которую программа не получила. ..."
FOUND = re.compile(r"На терминале прошла оплата на (\d+) ₸ \(\d\d\.\d\d \d\d:\d\d, ссылочный номер (\w+)\), "
                   r"которую программа не получила\. Чтобы передать её в текущий чек, нажмите «Оплатить» ещё раз с той же "
                   r"суммой: повторно деньги не спишутся\. Если она не нужна, (.*), затем проведите оплату заново\.$")


def start_lost(amount):
    return (f"Ответ терминала на оплату {amount} ₸ не получен, и она могла пройти, но её номера драйвер не знает. "
            "Проверьте терминал: если оплата прошла, отмените её на терминале. Затем нажмите «Оплатить» ещё раз, "
            "чтобы провести оплату заново.")


def not_learnt(amount, process_id, why):
    return (f"Не удалось узнать у терминала исход предыдущей оплаты на {amount} ₸ (операция {process_id}): {why} "
            "Проверьте терминал. Если оплата не прошла, нажмите «Оплатить» ещё раз: оплата будет проведена заново. "
            "Если прошла, сначала восстановите связь с терминалом: следующее нажатие передаст её в чек, только если "
            "терминал ответит, а иначе проведёт оплату заново.")


def outcome_unknown(amount):
    return (f"Исход последней операции на {amount} ₸ неизвестен. Проверьте терминал: аварийная отмена не "
            "выполнена, чтобы не отменить другую оплату.")


class Desk:
    """One cash desk: a host session with its settings, calls answered one at a time."""

    def __init__(self, test, emulator, data, cash_name=None):
        self.test = test
        self.session = HostSession(data=data)
        for call in SETTINGS + [f"SetParameter s:address s:{emulator.address}"] + (
                [f"SetParameter s:cashname s:{cash_name}"] if cash_name else []):
            self.session.call(call)

    def ok(self, line):
        record = self.session.call(line)
        self.test.assertEqual(record["result"], {"type": "BOOL", "value": True}, record)
        return {c["param"]: c["value"] for c in record["changed"]}

    def timing_out(self, line):
        """The call with a 1 s operation time-out (the others keep a generous one: a loaded machine
        must not turn a payment that succeeds into one that timed out)."""
        self.session.call("SetParameter s:operationtimeoutsec s:1")
        record = self.session.call(line)
        self.session.call("SetParameter s:operationtimeoutsec s:30")
        return record

    def refused(self, line, text):
        record = self.session.call(line)
        self.test.assertEqual(record["result"], {"type": "BOOL", "value": False}, record)
        self.test.assertEqual(record["lastError"]["text"], text)
        self.test.assertEqual(record["changed"], [])

    def found(self, line):
        """Refused with the announcement of a payment the terminal made and the platform never got;
        returns (amount, reference, how to reverse it)."""
        record = self.session.call(line)
        self.test.assertEqual(record["result"], {"type": "BOOL", "value": False}, record)
        match = FOUND.match(record["lastError"]["text"])
        self.test.assertIsNotNone(match, record["lastError"]["text"])
        return int(match.group(1)), match.group(2), match.group(3)

    def close(self):
        run = self.session.close()
        self.test.assertEqual(run.code, 0, run.stderr)
        self.test.assertEqual((run.end["leaked"], run.end["doubleFrees"], run.end["badStrings"]), (0, 0, 0))


class UncertainOutcomesTest(unittest.TestCase):
    def setUp(self):
        self.emulator = Emulator()
        self.addCleanup(self.emulator.stop)
        self.data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, self.data, True)

    def desk(self, cash_name=None, data=None):
        desk = Desk(self, self.emulator, data or self.data, cash_name)
        self.addCleanup(lambda: desk.session.process.poll() is None and desk.session.process.kill())
        return desk

    # --- the terminal's own account ----------------------------------------------------------

    def payments(self):
        """amount -> how many times a customer was charged that amount (refunds not counted)."""
        charged = {}
        for t in self.emulator.transactions():
            if not t["isRefund"]:
                charged[t["amount"]] = charged.get(t["amount"], 0) + 1
        return charged

    def refunded(self):
        """{amount of the payment: total refunded of it}"""
        return {t["amount"]: t["refunded"] for t in self.emulator.transactions() if not t["isRefund"] and t["refunded"]}

    def running_process(self, amount):
        ops = self.emulator.control("state")["terminal"]["operations"]
        return next(op["processId"] for op in ops if op["amount"] == amount and op.get("outcome"))

    def journal(self):
        with open(os.path.join(self.data, "payments.json"), "rb") as raw:
            return [(r["amount"], bool(r["reversed"])) for r in json.loads(raw.read().decode("utf-8"))["items"]]

    def journal_tx(self):
        with open(os.path.join(self.data, "payments.json"), "rb") as raw:
            return {r["amount"]: r["tx"] for r in json.loads(raw.read().decode("utf-8"))["items"]}

    # --- the cases ---------------------------------------------------------------------------

    def test_timed_out_payment_paid_later_is_the_one_emergency_cancel_reverses(self):
        desk = self.desk()
        self.emulator.control("outcome", kind="alaqan")
        desk.ok(pay(990))
        self.emulator.control("outcome", kind="manual")
        record = desk.timing_out(pay(4200))
        self.assertEqual(record["lastError"]["text"], timed_out(self.running_process(4200)))
        self.emulator.control("resolve", kind="card")  # the customer pays on the terminal
        # The cashier pressed while 4200 was unknown, so may have meant the 990: told, not guessed.
        record = desk.session.call("EmergencyCancel e")
        reference = "CARD" + self.journal_tx()[4200]
        self.assertEqual(record["result"], {"type": "BOOL", "value": False}, record)
        self.assertEqual(record["lastError"]["text"],
                     "Пока выполнялась аварийная отмена, выяснилось, что последняя оплата на этой кассе — оплата на "
                     "4200 ₸ (ссылочный номер " + reference + "), поэтому аварийная отмена не выполнена. Чтобы "
                     "отменить эту оплату, нажмите аварийную отмену ещё раз; другую оплату отмените возвратом по её "
                     "ссылочному номеру.")
        desk.ok("EmergencyCancel e")
        desk.close()
        self.assertEqual(self.payments(), {990: 1, 4200: 1})
        self.assertEqual(self.refunded(), {4200: 4200})
        self.assertEqual(self.journal(), [(990, False), (4200, True)])

    def test_status_answers_lost_then_completed_is_journalled_and_can_be_cancelled(self):
        desk = self.desk()
        self.emulator.control("outcome", kind="manual")
        self.emulator.control("fault", path="/v2/status", kind="close", count=2)
        record = desk.session.call(pay(1500))
        self.assertTrue(record["lastError"]["text"].startswith("Потеряна связь с терминалом во время операции."))
        self.assertTrue(record["lastError"]["text"].endswith(ADVICE))
        self.emulator.control("resolve", kind="qr")
        desk.ok("DeviceTest s:- s:-")
        self.assertEqual(self.journal(), [(1500, False)])
        desk.ok("EmergencyCancel e")
        desk.close()
        self.assertEqual(self.payments(), {1500: 1})
        self.assertEqual(self.refunded(), {1500: 1500})

    def test_lost_answer_to_the_start_warns_and_blocks_a_blind_emergency_cancel(self):
        desk = self.desk()
        self.emulator.control("outcome", kind="card")
        desk.ok(pay(700))
        self.emulator.control("outcome", kind="manual")
        self.emulator.control("fault", path="/v2/payment", kind="reset", apply=True)
        record = desk.session.call(pay(3000))
        self.assertEqual(record["lastError"]["text"], "Нет связи с терминалом: соединение прервано." + ADVICE)
        # Neither the older payment nor a second charge: the cashier is sent to the terminal.
        desk.refused("EmergencyCancel e", outcome_unknown(3000))
        desk.refused(pay(3000), start_lost(3000))
        self.emulator.control("resolve", kind="card")  # the terminal shows the payment went through
        desk.close()
        self.assertEqual(self.payments(), {700: 1, 3000: 1})
        self.assertEqual(self.refunded(), {})
        self.assertEqual(len(self.emulator.requests("/v2/payment")), 2)

    def test_pay_again_after_a_time_out(self):
        desk = self.desk()
        # Still running on the terminal: refused, nothing sent.
        self.emulator.control("outcome", kind="manual")
        desk.timing_out(pay(4200))
        process = self.running_process(4200)
        desk.refused(pay(4200), still_running(4200, process))
        self.assertEqual(len(self.emulator.requests("/v2/payment")), 1)
        # Paid meanwhile: announced once, then the same amount pressed again hands it over.
        self.emulator.control("resolve", kind="card")
        amount, reference, reverse = desk.found(pay(4200))
        self.assertEqual((amount, reverse), (4200, "отмените её аварийной отменой"))
        outputs = desk.ok(pay(4200))
        self.assertEqual((outputs[3], outputs[4]), (process, reference))
        self.assertEqual(len(self.emulator.requests("/v2/payment")), 1)
        # Another amount after a payment that went through unseen: announced even so, and the next
        # press pays the new amount.
        self.emulator.control("outcome", kind="manual")
        desk.timing_out(pay(500))
        self.emulator.control("resolve", kind="qr")
        self.assertEqual(desk.found(pay(800))[0], 500)
        self.emulator.control("outcome", kind="card")
        desk.ok(pay(800))
        desk.close()
        self.assertEqual(self.payments(), {4200: 1, 500: 1, 800: 1})
        self.assertEqual(self.journal(), [(4200, False), (500, False), (800, False)])

    def test_the_next_customer_never_gets_an_earlier_payment(self):
        # 990 paid; 4200 times out and goes through afterwards; the cashier tells the next customer
        # of 4200 apart from a retry by the announcement, and two PCs with one cash name hand the
        # payment to one receipt at most.
        first, second = self.desk("KASSA1"), self.desk("KASSA1")
        self.emulator.control("outcome", kind="alaqan")
        first.ok(pay(990))
        self.emulator.control("outcome", kind="manual")
        first.timing_out(pay(4200))
        self.emulator.control("resolve", kind="card")
        amount, reference, reverse = first.found(pay(4200))
        self.assertEqual((amount, reverse), (4200, "отмените её аварийной отменой"))
        # The other PC of this cash name pays its own 4200: charged anew, never handed that one.
        self.emulator.control("outcome", kind="card")
        self.assertNotEqual(second.ok(pay(4200))[4], reference)
        # This PC's cashier, whose customer it was, presses again: handed over, not charged.
        self.assertEqual(first.ok(pay(4200))[4], reference)
        first.close()
        second.close()
        self.assertEqual(self.payments(), {990: 1, 4200: 2})
        self.assertEqual(self.refunded(), {})

    def test_a_refund_retried_after_it_went_through_is_not_sent_again(self):
        desk = self.desk()
        self.emulator.control("outcome", kind="card")
        reference = desk.ok(pay(1500))[4]
        self.emulator.control("outcome", kind="manual")
        desk.timing_out(refund(500, reference))
        self.emulator.control("resolve", kind="card")
        record = desk.session.call(refund(500, reference))
        self.assertEqual(record["result"], {"type": "BOOL", "value": False})
        self.assertTrue(record["lastError"]["text"].startswith(
            f"На терминале прошёл возврат 500 ₸ по ссылочному номеру «{reference}»"), record["lastError"])
        outputs = desk.ok(refund(500, reference))  # handed over, not sent again
        self.assertEqual(outputs[4], reference)
        desk.ok(refund(0, reference))  # what remains: 1000
        desk.close()
        self.assertEqual(self.refunded(), {1500: 1500})
        self.assertEqual([r["query"].split("&")[0] for r in self.emulator.requests("/v2/refund")],
                         ["amount=500", "amount=1000"])

    def test_an_outcome_that_stays_unreadable_refuses_one_press_and_never_charges_twice_for_it(self):
        # The status answers are HTML error pages: never taken as an answer. The retry is refused
        # once and sends nothing; the press after it is the cashier's decision and pays.
        desk = self.desk()
        self.emulator.control("outcome", kind="manual")
        desk.timing_out(pay(3207))
        process = self.running_process(3207)
        self.emulator.control("resolve", kind="card")
        self.emulator.control("fault", path="/v2/status", kind="nonjson", http=502)
        desk.refused(pay(3207), not_learnt(3207, process, "Терминал вернул непонятный ответ (HTTP 502)."))
        self.assertEqual(len(self.emulator.requests("/v2/payment")), 1)
        # Readable again: the payment is found, announced and handed over; no second charge.
        self.assertEqual(desk.found(pay(3207))[0], 3207)
        desk.ok(pay(3207))
        desk.close()
        self.assertEqual(self.payments(), {3207: 1})

    def test_an_idle_window_with_an_unknown_payment_does_not_lock_out_the_other(self):
        first, second = self.desk(), self.desk()
        self.emulator.control("outcome", kind="manual")
        first.timing_out(pay(4200))  # window A stays open and idle
        process = self.running_process(4200)
        self.emulator.control("fault", path="/v2/status", kind="close")
        record = second.session.call(pay(600))
        self.assertEqual(record["result"], {"type": "BOOL", "value": False})
        self.assertTrue(record["lastError"]["text"].startswith(
            f"Не удалось узнать у терминала исход предыдущей оплаты на 4200 ₸ (операция {process})"))
        self.emulator.control("resolve", kind="decline")
        self.emulator.control("outcome", kind="card")
        second.ok(pay(600))  # the next press pays
        first.close()
        second.close()
        self.assertEqual(self.payments(), {600: 1})

    def test_a_damaged_operations_log_is_kept_and_said_once(self):
        desk = self.desk("KASSA1")
        self.emulator.control("outcome", kind="card", count=3)
        desk.ok(pay(990))
        desk.close()
        with open(os.path.join(self.data, "operations.log"), "wb") as log:
            log.write(b"\0" * 4096)
        desk = self.desk("KASSA1")
        # Which desk made the journalled payment can no longer be told: not reversed on a guess.
        record = desk.session.call("EmergencyCancel e")
        self.assertEqual(record["result"], {"type": "BOOL", "value": False})
        self.assertTrue(record["lastError"]["text"].startswith("Записи драйвера о том, какая оплата на этой кассе"))
        aside = [n for n in os.listdir(self.data) if n.startswith("operations.log.damaged-")]
        self.assertEqual(len(aside), 1)
        with open(os.path.join(self.data, aside[0]), "rb") as kept:
            self.assertEqual(kept.read(), b"\0" * 4096)
        record = desk.session.call(pay(500))
        self.assertTrue(record["lastError"]["text"].startswith(f"Файл операций драйвера был повреждён и сохранён как «{aside[0]}»"))
        desk.ok(pay(500))
        desk.ok("EmergencyCancel e")  # made after the damage: its desk is known again
        desk.close()
        self.assertEqual(self.refunded(), {500: 500})

    def test_partial_refunds_count_what_remains(self):
        desk = self.desk()
        self.emulator.control("outcome", kind="card")
        reference = desk.ok(pay(1500))[4]
        desk.ok(refund(500, reference))
        desk.refused(refund(1200, reference), "Сумма возврата 1200 ₸ больше остатка оплаты: оплачено 1500 ₸, уже "
                                              "возвращено 500 ₸, можно вернуть не больше 1000 ₸.")
        desk.ok(refund(0, reference))
        desk.refused(refund(0, reference), f"Оплата по ссылочному номеру «{reference}» уже возвращена полностью.")
        desk.close()
        self.assertEqual(self.refunded(), {1500: 1500})
        self.assertEqual([r["query"].split("&")[0] for r in self.emulator.requests("/v2/refund")],
                         ["amount=500", "amount=1000"])

    def test_future_dated_journal_keeps_the_new_payment_last(self):
        now = int(time.time())
        items = [{"key": f"CARD9{n}", "method": "card", "tx": f"9{n}", "amount": 10 + n, "time": now + 3600,
                  "reversed": 0} for n in range(200)]
        with open(os.path.join(self.data, "payments.json"), "w", encoding="utf-8") as out:
            out.write(json.dumps({"items": items}, separators=(",", ":")))
        desk = self.desk()
        self.emulator.control("outcome", kind="card")
        desk.ok(pay(3000))
        self.assertEqual(self.journal()[-1], (3000, False))
        desk.ok("EmergencyCancel e")
        desk.close()
        self.assertEqual(self.journal()[-1], (3000, True))
        self.assertEqual(self.refunded(), {3000: 3000})

    def test_two_cash_desks_in_one_folder_cancel_their_own_payments(self):
        self.emulator.control("outcome", kind="card", count=2)
        first, second = self.desk("KASSA1"), self.desk("KASSA2")
        first.ok(pay(1000))
        second.ok(pay(2000))
        first.close()
        second.close()
        again = self.desk("KASSA1")  # after a restart
        again.ok("EmergencyCancel e")
        again.close()
        self.assertEqual(self.refunded(), {1000: 1000})

    def test_files_that_cannot_be_written(self):
        # The journal cannot be replaced: the payment succeeds (the money moved) and is kept in the
        # operations log until the journal can be written.
        os.mkdir(os.path.join(self.data, "payments.json"))
        desk = self.desk()
        self.emulator.control("outcome", kind="alaqan", count=2)
        desk.ok(pay(990))
        desk.close()
        os.rmdir(os.path.join(self.data, "payments.json"))
        desk = self.desk()
        desk.ok(pay(1200))
        desk.close()
        self.assertEqual(self.journal(), [(990, False), (1200, False)])
        # The operations file cannot be written: nothing is sent, nothing charged.
        os.remove(os.path.join(self.data, "operations.log"))
        os.mkdir(os.path.join(self.data, "operations.log"))
        desk = self.desk()
        desk.refused(pay(50), "Не удалось записать файл операций в папке «" +
                     (("Z:" + self.data.replace("/", "\\")) if WINE_RUN else self.data) +
                     "». Операция не начата, деньги не списаны. Проверьте права на эту папку и место на диске.")
        desk.close()
        self.assertEqual(self.payments(), {990: 1, 1200: 1})

    def test_refund_whose_answer_was_lost_is_settled_before_the_next_cancel(self):
        desk = self.desk()
        self.emulator.control("outcome", kind="card")
        desk.ok(pay(1000))
        self.emulator.control("outcome", kind="manual")
        record = desk.timing_out("EmergencyCancel e")
        self.assertEqual(record["lastError"]["text"], timed_out(self.running_process(1000)))
        self.emulator.control("resolve", kind="card")
        desk.refused("EmergencyCancel e", "Последняя оплата уже отменена, отменять нечего.")
        desk.close()
        self.assertEqual(self.refunded(), {1000: 1000})
        self.assertEqual(len(self.emulator.requests("/v2/refund")), 1)
        self.assertEqual(self.journal(), [(1000, True)])

    def start_in_background(self, desk, line):
        """Sends a call without waiting for its answer; returns once the terminal runs it."""
        desk.session.process.stdin.write((line + "\n").encode("utf-8"))
        desk.session.process.stdin.flush()
        deadline = time.monotonic() + 60
        while not any(op.get("outcome") for op in self.emulator.control("state")["terminal"]["operations"]):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.02)
        # and the driver has noted the operation's number (a kill before that leaves nothing to ask by)
        while b'"state":"started"' not in self.operations_log():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.02)

    def operations_log(self):
        try:
            with open(os.path.join(self.data, "operations.log"), "rb") as raw:
                return raw.read()
        except FileNotFoundError:
            return b""

    def test_a_second_window_of_the_same_desk_leaves_a_running_payment_to_the_first(self):
        first, second = self.desk(), self.desk()
        self.emulator.control("outcome", kind="manual")
        self.start_in_background(first, pay(2500))
        second.refused(pay(2500), "Оплату на 2500 ₸ сейчас проводит другое окно программы на этой кассе. "
                                  "Дождитесь её окончания и повторите.")
        self.emulator.control("resolve", kind="card")
        answer = json.loads(first.session.process.stdout.readline().decode("ascii"))
        self.assertEqual(answer["result"], {"type": "BOOL", "value": True})
        second.ok("DeviceTest s:- s:-")
        first.close()
        second.close()
        self.assertEqual(self.payments(), {2500: 1})
        self.assertEqual(self.journal(), [(2500, False)])

    @unittest.skipIf(WINE_RUN, "kill -9 reaches the wine launcher, not the Windows process it runs")
    def test_killed_while_polling_the_next_process_journals_and_cancels_it(self):
        desk = self.desk()
        self.emulator.control("outcome", kind="manual")
        self.start_in_background(desk, pay(2500))
        os.kill(desk.session.pid, signal.SIGKILL)
        desk.session.process.wait()
        self.emulator.control("resolve", kind="card")
        after = self.desk()
        after.ok("DeviceTest s:- s:-")
        self.assertEqual(self.journal(), [(2500, False)])
        after.ok("EmergencyCancel e")
        after.close()
        self.assertEqual(self.payments(), {2500: 1})
        self.assertEqual(self.refunded(), {2500: 2500})


if __name__ == "__main__":
    unittest.main(verbosity=2)
