"""Card payments, refunds, emergency cancel, the payment journal and DeviceTest: the built add-in
loaded by tavenor-host, talking to tavenor-emulator over loopback."""
import glob
import json
import os
import re
import shutil
import socket
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import VERSION, Emulator, EmulatorCase, HostProcess, run_host  # noqa: E402

NO_ADDRESS = "Не указан адрес терминала в настройках драйвера."
NOT_POSITIVE = "Сумма операции должна быть больше нуля."
NOT_WHOLE = "Терминал принимает только целые суммы в тенге."
TOO_LARGE = "Сумма операции слишком велика."
NO_AMOUNT = "Не указана сумма возврата, а исходная оплата не найдена в памяти драйвера."
NOTHING_TO_CANCEL = "Нет оплат, которые можно отменить аварийно."
ALREADY_CANCELLED = "Последняя оплата уже отменена, отменять нечего."
TOO_OLD = ("Последняя оплата проведена более 15 минут назад: аварийная отмена не выполняется. "
           "Оформите возврат обычным способом.")
UNKNOWN_METHOD = "По ссылочному номеру не удалось определить способ оплаты (QR, карта или Alaqan)."
DECLINED = "Терминал отклонил операцию: Операция отклонена банком"
CANCELLED = "Операция отменена на терминале."
UNKNOWN_TRANSACTION = "Терминал не нашёл транзакцию."
NOT_CONFIRMED = "Терминал не подтвердил регистрацию кассы. Нажмите «Разрешить» на терминале и повторите."
UNREACHABLE = "Нет связи с терминалом: нет соединения с терминалом."
PREFIX = {"card": "CARD", "qr": "QR", "alaqan": "ALAQAN"}
OUT = "s:-"  # what the platform passes in output positions: a failure must leave it alone


def unknown_reference(reference):
    return ("Не удалось определить исходную оплату по ссылочному номеру «" + reference +
            "». Отмена возможна только для оплат, проведённых этим драйвером.")


def over_remaining(asked, paid, refunded):
    return (f"Сумма возврата {asked} ₸ больше остатка оплаты: оплачено {paid} ₸, уже возвращено {refunded} ₸, "
            f"можно вернуть не больше {paid - refunded} ₸.")


def pay(amount):
    return f"PayByCard e {OUT} {amount} {OUT} {OUT} {OUT} {OUT}"


def refund(method, amount, reference):
    return f'{method} e {OUT} {amount} {OUT} s:"{reference}" {OUT} {OUT}'


def record_text(key, method, tx, amount, stamp, reversed_):
    escaped = [json.dumps(v, ensure_ascii=False)[1:-1] for v in (key, method, tx)]
    return ('{"key":"%s","method":"%s","tx":"%s","amount":%d,"time":%d,"reversed":%d}'
            % (*escaped, amount, stamp, 1 if reversed_ else 0))


def journal_text(records):
    return '{"items":[' + ",".join(record_text(*r) for r in records) + "]}"


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class CardOperationsTest(EmulatorCase):

    # --- running the host -------------------------------------------------------------------

    def settings(self, emulator=None, address=True):
        calls = ["SetParameter s:pollintervalms s:5", "SetParameter s:requesttimeoutsec s:1",
                 "SetParameter s:connecttimeoutsec s:1", "SetParameter s:registertimeoutsec s:1"]
        if address:
            calls.append(f"SetParameter s:address s:{(emulator or self.emulator).address}")
        return calls

    def checked(self, run, calls):
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(len(run.calls), len(calls), run.stderr)
        self.assertEqual((run.end["leaked"], run.end["doubleFrees"], run.end["badStrings"]), (0, 0, 0))
        return run.calls[-len(calls):] if calls else []

    def run_calls(self, calls, emulator=None, address=True, data=None):
        """Runs settings + calls in one host session; the records of the given calls."""
        prefix = self.settings(emulator, address)
        run = run_host(prefix + calls, data=data or self.data)
        return self.checked(run, prefix + calls)[len(prefix):]

    # --- what the records and files say ------------------------------------------------------

    def outputs(self, record):
        return {c["param"]: c["value"] for c in record["changed"]}

    def assert_ok(self, record):
        self.assertEqual(record["result"], {"type": "BOOL", "value": True}, record)
        self.assertEqual(record["lastError"], {"code": 0, "text": ""})

    def assert_failed(self, record, text):
        """Failed with this text, and wrote nothing to the platform's parameters."""
        self.assertEqual(record["result"], {"type": "BOOL", "value": False}, record)
        self.assertEqual(record["lastError"], {"code": 1, "text": text}, record["call"])
        self.assertEqual(record["changed"], [], record["call"])

    def journal_path(self, data=None):
        return os.path.join(data or self.data, "payments.json")

    def journal(self, data=None):
        """The journal file's text, None when there is none."""
        try:
            with open(self.journal_path(data), "rb") as raw:
                return raw.read().decode("utf-8")
        except FileNotFoundError:
            return None

    def remove_operations(self):
        for name in ("operations.json", "operations.log"):
            try:
                os.remove(os.path.join(self.data, name))
            except FileNotFoundError:
                pass

    def write_journal(self, text):
        with open(self.journal_path(), "wb") as raw:
            raw.write(text.encode("utf-8"))

    def journal_records(self, data=None):
        return [(r["key"], r["method"], r["tx"], r["amount"], r["time"], bool(r["reversed"]))
                for r in json.loads(self.journal(data))["items"]]

    def log_lines(self):
        """The driver's log lines without their time stamps; every line is checked for its form."""
        lines = []
        for name in sorted(glob.glob(os.path.join(self.data, "logs", "tavenor-*.log"))):
            with open(name, "rb") as raw:
                text = raw.read().decode("utf-8")
            self.assertTrue(text.endswith("\r\n"))
            for line in text[:-2].split("\r\n"):
                self.assertRegex(line, r"^\d\d:\d\d:\d\d\.\d\d\d ")
                lines.append(line[13:])
        return lines

    def queries(self, path, emulator=None):
        return [r["query"] for r in (emulator or self.emulator).requests(path)]

    def transaction(self, process_id, emulator=None):
        state = (emulator or self.emulator).control("state")["terminal"]
        return next(op for op in state["operations"] if op["processId"] == process_id)

    def wait_for_operation(self, emulator, amount, host):
        """Waits until the emulator runs an operation of this amount (a hang is caught, not timed)."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ops = emulator.control("state")["terminal"]["operations"]
            if any(op["amount"] == amount and op["status"] not in ("success", "fail") for op in ops):
                return
            self.assertIsNone(host.process.poll(), "the host ended before its payment started")
            time.sleep(0.05)
        self.fail("the payment never started")

    # --- payments ----------------------------------------------------------------------------

    def test_payments_by_card_qr_and_palm_give_their_outputs_and_are_journalled(self):
        for kind in ("card", "qr", "alaqan"):
            self.emulator.control("outcome", kind=kind)
        started = int(time.time())
        records = self.run_calls([pay("n:1500"), pay("n:700"), pay("n:300"), pay("s:1500,5")])
        finished = int(time.time())

        journalled = []
        for record, amount in zip(records, (1500, 700, 300, 1500)):
            self.assert_ok(record)
            outputs = self.outputs(record)
            op = self.transaction(outputs[3])
            cheque = op["chequeInfo"]
            method = cheque["method"]
            reference = PREFIX[method] + op["transactionId"]
            card = cheque.get("cardMask") or method.upper()
            self.assertEqual(outputs, {1: card, 3: op["processId"], 4: reference,
                                       5: cheque.get("authorizationCode", ""), 6: ""})
            self.assertEqual(op["amount"], amount)
            journalled.append((reference, method, op["transactionId"], amount, method))
        self.assertEqual([j[4] for j in journalled], ["card", "qr", "alaqan", "card"])
        self.assertEqual(self.queries("/v2/payment"), [f"amount={a}&owncheque=false" for a in (1500, 700, 300, 1500)])

        stamps = [r[4] for r in self.journal_records()]
        self.assertTrue(all(started <= s <= finished for s in stamps), stamps)
        self.assertEqual(self.journal(), journal_text(
            [(ref, method, tx, amount, stamp, False) for (ref, method, tx, amount, _), stamp in zip(journalled, stamps)]))
        calls = [line for line in self.log_lines() if line.startswith("Вызов")]
        self.assertEqual(calls, ["Вызов ОплатитьПлатежнойКартой: сумма=" + a for a in ("1500", "700", "300", "1500")])

    def test_refused_amounts_and_failed_payments_write_nothing(self):
        self.emulator.control("outcome", kind="decline")
        self.emulator.control("outcome", kind="cancel")
        self.emulator.control("outcome", kind="manual")
        refused = [("n:0", NOT_POSITIVE), ("n:-5", NOT_POSITIVE), ("s:abc", NOT_POSITIVE), ('s:""', NOT_POSITIVE),
                   ("e", NOT_POSITIVE), ("n:nan", NOT_POSITIVE), ("n:-inf", NOT_POSITIVE),
                   ("n:1500.5", NOT_WHOLE), ("n:2.5", NOT_WHOLE), ("s:0.5", NOT_WHOLE),
                   ("n:inf", TOO_LARGE), ("s:inf", NOT_POSITIVE), ("s:0x10", NOT_POSITIVE), ("n:1e300", TOO_LARGE),
                   ("n:9223372036854775808", TOO_LARGE)]
        calls = [pay(amount) for amount, _ in refused]
        calls += [pay("n:100"), pay("n:200"), "SetParameter s:operationtimeoutsec s:1", pay("n:300")]
        records = self.run_calls(calls)

        for record, (_, text) in zip(records, refused):
            self.assert_failed(record, text)
        self.assert_failed(records[len(refused)], DECLINED)
        self.assert_failed(records[len(refused) + 1], CANCELLED)
        process_id = self.emulator.requests("/v2/status")[-1]["query"].split("=")[1]
        self.assert_failed(records[-1], f"Терминал не завершил операцию за 1 с (операция {process_id})."
                                        " Исход операции неизвестен: не оформляйте её вручную, а повторите — драйвер"
                                        " сначала узнает у терминала, прошла ли она, и не проведёт её дважды.")
        # Refused amounts never reach the terminal nor the log; failed payments are not journalled.
        self.assertEqual(self.queries("/v2/payment"), [f"amount={a}&owncheque=false" for a in (100, 200, 300)])
        self.assertEqual([line for line in self.log_lines() if line.startswith("Вызов")],
                         ["Вызов ОплатитьПлатежнойКартой: сумма=" + a for a in ("100", "200", "300")])
        self.assertIsNone(self.journal())

    # --- refunds -----------------------------------------------------------------------------

    def test_refund_and_cancel_by_card_alike(self):
        for method in ("RefundByCard", "CancelByCard"):
            with self.subTest(method=method):
                self.setUp()
                self.refund_scenario(method)

    def refund_scenario(self, method):
        self.emulator.control("outcome", kind="card")
        self.emulator.control("outcome", kind="qr")
        self.emulator.control("outcome", kind="card")
        self.emulator.control("outcome", kind="alaqan")
        for record in self.run_calls([pay("n:1500"), pay("n:700"), pay("n:1000"), pay("n:50")]):
            self.assert_ok(record)
        (card, *_), (qr, *_), (card2, *_), (palm, *_) = paid = self.journal_records()

        # A new process: the journal comes from the file.
        records = self.run_calls([
            refund(method, "n:0", f"  {card} "),     # the journalled amount; the reference as passed
            refund(method, "n:300", qr),            # a partial refund
            refund(method, "n:-5", card2),          # a negative amount asks the journal too
            refund(method, "n:0", card.lower()),
            refund(method, "n:0", " CARD "),
            refund(method, "n:0", " XY1 "),
            refund(method, "n:0", "CARD999"),
            refund(method, "n:100", "CARD999"),
            refund(method, "n:1500.5", card),
            refund(method, "n:inf", card),
            refund(method, "n:51", palm),           # more than was paid: refused before the terminal
        ])
        for record, reference in zip(records[:3], (f"  {card} ", qr, card2)):
            self.assert_ok(record)
            outputs = self.outputs(record)
            self.assertEqual(outputs, {1: "", 3: outputs[3], 4: reference, 5: "", 6: ""})
            self.assertEqual(self.transaction(outputs[3])["operation"], "refund")
        for record, text in zip(records[3:], (unknown_reference(card.lower()), unknown_reference("CARD"),
                                              unknown_reference("XY1"), NO_AMOUNT, UNKNOWN_TRANSACTION,
                                              NOT_WHOLE, TOO_LARGE, over_remaining(51, 50, 0))):
            self.assert_failed(record, text)

        tx = {key: t for key, _, t, *_ in paid}
        self.assertEqual(self.queries("/v2/refund"), [
            f"amount=1500&method=card&transactionId={tx[card]}&owncheque=false",
            f"amount=300&method=qr&transactionId={tx[qr]}&owncheque=false",
            f"amount=1000&method=card&transactionId={tx[card2]}&owncheque=false",
            "amount=100&method=card&transactionId=999&owncheque=false"])
        # Flagged reversed only when the terminal refunded the payment.
        self.assertEqual(self.journal(), journal_text([r[:5] + (r[0] != palm,) for r in paid]))
        self.assertIn(f"Вызов возврата/отмены: сумма=1500, ссылочный номер={card}", self.log_lines())

    # --- emergency cancel --------------------------------------------------------------------

    def test_emergency_cancel_checks_in_order_and_reverses_only_the_newest_fresh_payment(self):
        self.emulator.control("outcome", kind="qr")
        records = self.run_calls(["EmergencyCancel e", pay("n:700"), "EmergencyCancel e", "EmergencyCancel e",
                                  pay("n:1500")])
        self.assert_failed(records[0], NOTHING_TO_CANCEL)
        self.assert_ok(records[2])
        self.assertEqual(records[2]["changed"], [])
        self.assert_failed(records[3], ALREADY_CANCELLED)
        (qr, _, qr_tx, *_), (card, _, card_tx, *_) = self.journal_records()
        self.assertEqual([r[5] for r in self.journal_records()], [True, False])
        self.assertEqual(self.queries("/v2/refund"), [f"amount=700&method=qr&transactionId={qr_tx}&owncheque=false"])
        self.assertIn("Аварийная отмена: возврат оплаты " + qr, self.log_lines())

        now = int(time.time())
        older = (card, "card", card_tx, 1500, now, False)  # fresh and open, but never the one considered
        cases = [
            ([older, (card, "card", card_tx, 1500, now - 5000, True)], ALREADY_CANCELLED),
            ([older, (card, "card", card_tx, 1500, now - 901, False)], TOO_OLD),
            ([("QR1", "sbp", "1", 5, now, False)], UNKNOWN_METHOD),
            ([(card, "card", card_tx, 1500, now + 3600, False)], None),  # the clock was set back
        ]
        for journal, refusal in cases:
            with self.subTest(refusal=refusal):
                # A journal as an earlier version left it: no operations file beside it.
                self.write_journal(journal_text(journal))
                self.remove_operations()
                sent = len(self.queries("/v2/refund"))
                record = self.run_calls(["EmergencyCancel e"])[0]
                if refusal:
                    self.assert_failed(record, refusal)
                    self.assertEqual(self.journal(), journal_text(journal))
                    self.assertEqual(len(self.queries("/v2/refund")), sent)
                else:
                    self.assert_ok(record)
                    self.assertEqual(self.journal(), journal_text([journal[0][:5] + (True,)]))
                    self.assertEqual(self.queries("/v2/refund")[sent:],
                                     [f"amount=1500&method=card&transactionId={card_tx}&owncheque=false"])

    # --- the journal file --------------------------------------------------------------------

    def test_journal_file_is_rewritten_in_its_own_form_and_trimmed_to_200(self):
        now = int(time.time())
        stored = [(f"CARD{i}", "card", str(i), 100 + i, now - 10000 + i, i % 3 == 0) for i in range(198)]
        stored.append(('QR"ж\\1', "qr", 'a"b\\c\td\x01', 250, now - 100, False))
        stored.append(("ALAQAN7", "alaqan", "7", 77, now - 50, True))
        # The same 200 records as another writer might leave them: blanks, true, numbers as text,
        # and an element without a key, which is dropped.
        items = [{"key": k, "method": m, "tx": t, "amount": a, "time": s, "reversed": int(r)}
                 for k, m, t, a, s, r in stored]
        items[-1]["reversed"] = True
        items[-2]["amount"] = "250"
        items.insert(5, {"method": "card", "tx": "x", "amount": 1})
        self.write_journal(json.dumps({"items": items}, ensure_ascii=False, indent=1))

        records = self.run_calls([pay("n:1500")])
        self.assert_ok(records[0])
        newest = self.journal_records()[-1]
        self.assertEqual(newest[:4], ("CARD" + newest[2], "card", newest[2], 1500))
        self.assertEqual(self.journal(), journal_text(stored[1:] + [newest]))

    def test_damaged_and_deleted_journal_files(self):
        self.write_journal('{"items":[{"key":"CARD1"')
        records = self.run_calls(["EmergencyCancel e", pay("n:1500")])
        self.assert_failed(records[0], NOTHING_TO_CANCEL)
        self.assert_ok(records[1])
        self.assertEqual(len(self.journal_records()), 1)

        # Deleted while the platform runs: the next save writes everything the driver holds.
        self.emulator.control("outcome", kind="card")
        self.emulator.control("outcome", kind="manual")
        prefix = self.settings() + ["SetParameter s:operationtimeoutsec s:120"]
        calls = prefix + [pay("n:100"), pay("n:200")]
        host = HostProcess(calls, data=self.data)
        self.wait_for_operation(self.emulator, 200, host)
        os.remove(self.journal_path())
        self.emulator.control("resolve", kind="card")
        for record in self.checked(host.wait(), calls)[-2:]:
            self.assert_ok(record)
        self.assertEqual([(r[3], r[5]) for r in self.journal_records()], [(1500, False), (100, False), (200, False)])

        # Deleted between runs: the operations log still holds the payments, and the journal is
        # written again from it, so a refund without an amount still finds what was paid.
        reference = self.journal_records()[1][0]
        os.remove(self.journal_path())
        sent = len(self.queries("/v2/refund"))
        records = self.run_calls([refund("RefundByCard", "n:0", reference)])
        self.assert_ok(records[0])
        self.assertEqual(self.queries("/v2/refund")[sent:][0].split("&")[0], "amount=100")
        self.assertEqual([(r[3], r[5]) for r in self.journal_records()], [(1500, False), (100, True), (200, False)])

        # Both files gone: a refund needs its amount from the platform and journals nothing.
        reference = self.journal_records()[2][0]
        os.remove(self.journal_path())
        self.remove_operations()
        records = self.run_calls([refund("RefundByCard", "n:0", reference), refund("RefundByCard", "n:100", reference)])
        self.assert_failed(records[0], NO_AMOUNT)
        self.assert_ok(records[1])
        self.assertIsNone(self.journal())

    def test_two_processes_keep_each_others_payments(self):
        with Emulator() as second:
            self.emulator.control("outcome", kind="card")
            self.emulator.control("outcome", kind="manual")
            prefix = self.settings() + ["SetParameter s:operationtimeoutsec s:120"]
            calls = prefix + [pay("n:100"), pay("n:200")]
            first = HostProcess(calls, data=self.data)
            # The first process has saved its first payment and holds its list while the second
            # process pays twice and saves.
            self.wait_for_operation(self.emulator, 200, first)
            for record in self.run_calls([pay("n:300"), pay("n:400")], emulator=second):
                self.assert_ok(record)
            self.emulator.control("resolve", kind="card")
            for record in self.checked(first.wait(), calls)[-2:]:
                self.assert_ok(record)
        records = self.journal_records()
        self.assertEqual(sorted(r[3] for r in records), [100, 200, 300, 400])
        self.assertEqual([r[4] for r in records], sorted(r[4] for r in records))

    # --- DeviceTest --------------------------------------------------------------------------

    def test_device_test(self):
        self.emulator.control("config", serialNum="S1", terminalId="T2")
        # The second registration (another cash name) is held longer than the register time-out.
        self.emulator.control("fault", path="/v2/register", kind="delay", ms=3000, call=2)
        sentence = f"Smart POS: серийный номер S1, терминал T2. Драйвер {VERSION}."
        records = self.run_calls([
            "DeviceTest e e",
            f"SetParameter s:address s:{self.emulator.address}",
            "DeviceTest s:- s:-",
            "DeviceTest s:- s:-",
            f"SetParameter s:address s:127.0.0.1:{closed_port()}",
            "DeviceTest s:- s:-",
            f"SetParameter s:address s:{self.emulator.address}",
            "SetParameter s:cashname s:KASSA2",
            "DeviceTest s:- s:-",
        ], address=False)
        for record, text in ((records[0], NO_ADDRESS), (records[5], UNREACHABLE), (records[8], NOT_CONFIRMED)):
            self.assertEqual(record["result"], {"type": "BOOL", "value": False})
            self.assertEqual(self.outputs(record), {0: text, 1: ""})
            self.assertEqual(record["lastError"], {"code": 1, "text": text})
        for record in records[2:4]:
            self.assert_ok(record)
            self.assertEqual(self.outputs(record), {0: sentence, 1: ""})
        # Registered on first use only; the terminal's identifier goes with later requests.
        api = [(r["path"], r["headers"].get("terminalid")) for r in self.emulator.requests()]
        self.assertEqual(api[:3], [("/v2/register", None), ("/v2/deviceinfo", None), ("/v2/deviceinfo", "T2")])
        self.assertTrue(any(line.startswith("Регистрация кассы (register) «") for line in self.log_lines()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
