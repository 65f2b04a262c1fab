"""The driver's log as support reads it: the built add-in loaded by tavenor-host against
tavenor-emulator, the day's file read back."""
import glob
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import Emulator, EmulatorCase, run_host  # noqa: E402

OUT = "s:-"


class DriverLogTest(EmulatorCase):
    EMULATOR_OPTIONS = ("--delay-ms", "150")

    def run_calls(self, calls):
        run = run_host(calls, data=self.data)
        self.assertEqual(run.code, 0, run.stderr)
        return run.calls

    def log_lines(self, data=None):
        lines = []
        for name in sorted(glob.glob(os.path.join(data or self.data, "logs", "tavenor-*.log"))):
            with open(name, "rb") as raw:
                text = raw.read().decode("utf-8")
            for line in text[:-2].split("\r\n"):
                self.assertRegex(line, r"^\d\d:\d\d:\d\d\.\d\d\d")
                self.assertFalse(line.endswith((" ", "\t")), line)
                lines.append(line[13:])
        return lines

    def test_a_day_at_the_cash_desk_reads_call_by_call(self):
        address = self.emulator.address
        records = self.run_calls([
            "SetParameter s:Adress s:x",
            "SetParameter s:pollintervalms s:20",
            f"SetParameter s:Address s:{address}",
            "SetParameter s:CashName s:Касса№1",
            "Connect e",
            "DeviceTest e e",
            f"PayByCard e {OUT} n:1500 {OUT} {OUT} {OUT} {OUT}",
            f'RefundByCard e {OUT} n:10 {OUT} s:"CARD999999" {OUT} {OUT}',
            "Connect e",
        ])
        card = records[6]["changed"][0]["value"]
        lines = self.log_lines()
        # One start line, before the first method that acts, with the settings then in force.
        starts = [i for i, line in enumerate(lines) if line.startswith("Tavenor 1.1.0.1, ")]
        self.assertEqual(len(starts), 1, lines)
        start = lines[starts[0]]
        self.assertEqual(lines[starts[0] + 1], "Метод Connect")
        self.assertIn(f"Address=«{address}» (узел 127.0.0.1, порт {self.emulator.port}, протокол определяется по первому ответу", start)
        self.assertIn("CashName=«Касса№1» (на терминале «1»), PollIntervalMs=20,", start)
        self.assertIn(" хранится 30 дн.;", start)
        # Settings that were not taken as given.
        self.assertIn("SetParameter: параметр «Adress» драйверу неизвестен и не изменён; возможно, имелся в виду «Address»",
                      lines)
        self.assertTrue(any("касса «Касса№1» регистрируется как «1»" in line for line in lines))
        # Every call and its result; the first exchange names the endpoint.
        self.assertIn("Метод SetParameter(«Adress», «x»): true", lines)
        self.assertIn("Метод GetLastError: 0, «»", lines)
        self.assertIn("Итог Connect: true, «Tavenor»", lines)
        self.assertIn(f"Терминал: адрес 127.0.0.1, порт {self.emulator.port}, протокол определяется по первому ответу",
                      lines)
        self.assertIn("Терминал отвечает по HTTP", lines)
        self.assertIn(f"Итог DeviceTest: true, «Smart POS: серийный номер {self.serial()}, терминал {self.terminal_id()}. "
                      "Драйвер 1.1.0.1.»", lines)
        self.assertIn("Метод PayByCard", lines)
        # Each amount once: as the whole tenge the terminal is asked for.
        self.assertEqual([line for line in lines if "сумма" in line],
                         ["Вызов ОплатитьПлатежнойКартой: сумма=1500",
                          "Вызов возврата/отмены: сумма=10, ссылочный номер=CARD999999"])
        paid = next(line for line in lines if line.startswith("Итог PayByCard: true, карта «"))
        self.assertIn(f"карта «{card}»", paid)
        # A failure path ends with the text the cashier was shown.
        self.assertIn("Итог RefundByCard: false, «Терминал не нашёл транзакцию.»", lines)
        # One line per status poll, and no exchange lines for the routine status answers.
        polls = len(self.emulator.requests("/v2/status"))
        self.assertGreaterEqual(polls, 2)  # a loaded machine may see the operation end at the second
        self.assertEqual(sum(1 for line in lines if line.startswith("Опрос идёт, ")), polls - 1, lines)
        self.assertFalse([line for line in lines if "/v2/status" in line])

    def test_the_log_setting_decides_for_the_lines_before_it(self):
        """The platform describes the driver, sets its page's values in the page's order (the log
        setting last) and then acts: switched off, the log leaves no file at all; switched on, the
        lines of the calls before the first method that acts come first, in their order."""
        for enabled in ("false", "true"):
            with self.subTest(LogEnabled=enabled):
                self.emulator.control("reset")  # each run is a new desk to the terminal
                data = tempfile.mkdtemp(prefix="tavenor-data-")
                self.addCleanup(shutil.rmtree, data, True)
                run = run_host([
                    "GetDescription e",
                    "GetParameters e",
                    f"SetParameter s:Address s:{self.emulator.address}",
                    "SetParameter s:CashName s:KASSA_7",
                    f"SetParameter s:LogEnabled s:{enabled}",
                    "DeviceTest e e",
                ], data=data)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(run.calls[-1]["result"]["value"], True, run.calls[-1])
                if enabled == "false":
                    self.assertEqual(os.listdir(data).count("logs"), 0, os.listdir(data))
                    continue
                lines = self.log_lines(data)
                self.assertTrue(lines[0].startswith("Метод GetDescription: true, документ из "), lines)
                order = [
                    "Метод GetParameters: true, документ из ",
                    f"Метод SetParameter(«Address», «{self.emulator.address}»): true",
                    "Метод SetParameter(«CashName», «KASSA_7»): true",
                    "Метод SetParameter(«LogEnabled», «true»): true",
                    "Tavenor 1.1.0.1, ",
                    "Метод DeviceTest",
                ]
                at = [next(i for i, line in enumerate(lines) if line.startswith(start)) for start in order]
                self.assertEqual(at, sorted(at), lines)

    def serial(self):
        return self.emulator.control("state")["terminal"]["settings"]["serialNum"]

    def terminal_id(self):
        return self.emulator.control("state")["terminal"]["settings"]["terminalId"]

    def test_no_token_and_no_full_card_number_reach_the_log(self):
        self.emulator.control("outcome", kind="card", count=2)
        self.run_calls([f"SetParameter s:Address s:{self.emulator.address}", "SetParameter s:pollintervalms s:20",
                        "DeviceTest e e", f"PayByCard e {OUT} n:700 {OUT} {OUT} {OUT} {OUT}"])
        text = "\n".join(self.log_lines())
        for request in self.emulator.requests():
            token = request["headers"].get("accesstoken")
            if token:
                self.assertNotIn(token, text)
        self.assertIsNone(re.search(r"\d{13,19}", text), text)


if __name__ == "__main__":
    unittest.main()
