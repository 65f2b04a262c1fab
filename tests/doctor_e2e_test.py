"""tavenor-host doctor and support-bundle: what support sees of a cash desk's data folder and of
a running terminal (tavenor-emulator over HTTP and HTTPS, and a closed port), and that a
support bundle carries no token and no full card number."""
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import ADDIN, HOST, WINE_RUN, Emulator, native, run_host  # noqa: E402

CARD = "4400430212345678"


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DoctorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.http = Emulator()
        cls.https = Emulator("--https")

    @classmethod
    def tearDownClass(cls):
        cls.http.stop()
        cls.https.stop()

    def setUp(self):
        self.http.control("reset")  # the tokens read back below are then this test's own
        self.data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, self.data, True)

    def host(self, *args):
        command = ([WINE_RUN] if WINE_RUN else []) + [HOST, *args]
        done = subprocess.run(command, capture_output=True, env=dict(os.environ, TAVENOR_DATA=native(self.data)),
                              timeout=120)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")

    def doctor(self, *args):
        code, out, err = self.host("doctor", "--addin", native(ADDIN), *args)
        return code, (json.loads(out) if "--json" in args else out), err

    def register(self, emulator, secure=False):
        """A cash desk of its own name registers and pays; the tokens it was given (HTTP only: the
        control interface is read over plain HTTP)."""
        cash = "DOC" + os.path.basename(self.data)[-8:].replace("_", "-")
        run = run_host([f"SetParameter s:Address s:{emulator.address}", f"SetParameter s:CashName s:{cash}",
                        "DeviceTest e e", "PayByCard e e n:1500 e e e e"], data=self.data)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertTrue(run.calls[2]["result"]["value"], run.calls[2])
        if secure:
            return []
        return [r["headers"]["accesstoken"] for r in emulator.requests() if r["headers"].get("accesstoken")]

    def assert_no_secret(self, text, tokens):
        for token in tokens:
            self.assertNotIn(token, text)
        self.assertIsNone(re.search(r"\d{13,19}", text))

    def test_live_check_over_http(self):
        tokens = self.register(self.http)
        code, report, err = self.doctor("--json", self.http.address)
        self.assertEqual(code, 0, err)
        self.assertEqual(report["addin"]["version"], "1.1.0.1")
        self.assertEqual(report["dataFolder"]["path"], native(self.data))
        self.assertTrue(report["dataFolder"]["writable"])
        session = report["sessions"]["files"][0]
        self.assertEqual((session["address"], session["scheme"]), (self.http.address, "HTTP"))
        self.assertTrue(session["accessToken"] and session["refreshToken"] and session["tokensOpen"])
        self.assertEqual(report["journal"]["records"], 1)
        live = report["live"]
        self.assertTrue(live["tcp"]["connected"])
        self.assertEqual(live["scheme"], "HTTP")
        settings = self.http.control("state")["terminal"]["settings"]
        self.assertEqual(live["deviceInfo"]["statusCode"], 0)
        self.assertEqual(live["deviceInfo"]["serialNum"], settings["serialNum"])
        self.assertTrue(any("Итог PayByCard: true, карта «440043******" in line for line in report["log"]["lastLines"]))
        self.assert_no_secret(json.dumps(report, ensure_ascii=False), tokens)

    def test_live_check_over_https_compares_the_key_with_the_pin(self):
        self.register(self.https, secure=True)
        code, report, err = self.doctor("--json", self.https.address)
        self.assertEqual(code, 0, err)
        live = report["live"]
        self.assertEqual(live["scheme"], "HTTPS")
        self.assertEqual(live["pinCheck"], "match")
        self.assertEqual(live["key"], report["sessions"]["files"][0]["pin"])
        self.assertEqual(live["deviceInfo"]["statusCode"], 0)
        # Another key at the address (a replaced terminal, or someone else): the token is not sent.
        name = os.path.join(self.data, report["sessions"]["files"][0]["file"])
        with open(name, encoding="utf-8") as text:
            session = json.load(text)
        session["pin"] = "0" * 64
        with open(name, "w", encoding="utf-8") as out:
            json.dump(session, out)
        code, report, err = self.doctor("--json", self.https.address)
        self.assertEqual(code, 1, err)
        self.assertEqual(report["live"]["pinCheck"], "mismatch")
        self.assertNotIn("deviceInfo", report["live"])

    def test_closed_port_fails_the_live_check(self):
        port = closed_port()
        code, report, err = self.doctor("--json", f"127.0.0.1:{port}")
        self.assertEqual(code, 1, err)
        self.assertFalse(report["live"]["tcp"]["connected"])
        self.assertEqual(report["live"]["tcp"]["error"],
                         "соединение отвергнуто: порт закрыт, программа терминала не слушает его")
        self.assertEqual(report["live"]["verdict"], "problem")
        code, text, _ = self.doctor("--lang", "en", f"127.0.0.1:{port}")
        self.assertIn("  TCP connection\n    Connected: no\n    Error: connection refused\n", text)
        self.assertIn("  Verdict: the terminal cannot be reached over the network\n  Next step: check that", text)

    def test_one_language_per_report_with_a_verdict_for_each_section(self):
        with open(os.path.join(self.data, "operations.log"), "w", encoding="utf-8") as out:
            for state in ("begun", "uncertain"):
                out.write(json.dumps({"seq": 1, "kind": "payment", "state": state, "amount": 1500, "method": "card",
                                      "processId": "p-1", "time": 1797447455, "owner": "0123456789abcdef",
                                      "warned": 1, "cashName": "KASSA1"}) + "\n")
        code, russian, _ = self.doctor()
        self.assertEqual(code, 0)
        self.assertIn("== Папка данных ==", russian)
        self.assertIn("== Незавершённые операции (operations.log) ==", russian)
        self.assertIn("      Состояние: исход неизвестен\n", russian)
        self.assertIn("    оплата 1500 ₸\n", russian)
        self.assertIn("      Номер операции на терминале: p-1\n", russian)
        self.assertIn("      Кассиру сказано проверить терминал: да\n", russian)
        self.assertIn("  Вывод: исход операций неизвестен: 1\n  Что сделать: сверьте их с историей операций", russian)
        self.assertIn("  Вывод: сеансов нет: касса ещё не подключалась", russian)
        self.assertNotRegex(russian, r"[A-Za-z]{3,} [a-z]{3,} [a-z]{3,}")  # no English sentence in it
        _, english, _ = self.doctor("--lang", "en")
        self.assertIn("== Data folder ==", english)
        self.assertIn("  Writable: yes\n", english)
        self.assertIn("  Why this one: TAVENOR_DATA is set\n", english)
        self.assertIn("  Verdict: fine: the driver can write to this folder\n", english)
        self.assertNotRegex(english, "[а-яё]")
        for language, cyrillic in (("en", False), ("ru", True)):
            _, report, _ = self.doctor("--json", "--lang", language)
            self.assertEqual(report["dataFolder"]["why"], "TAVENOR_DATA is set" if not cyrillic else "задана TAVENOR_DATA")
            operation = report["pending"]["operations"][0]
            self.assertEqual((operation["kind"], operation["amount"], operation["processId"], operation["warned"]),
                             ("payment", 1500, "p-1", True))
            self.assertEqual(report["journal"]["state"], "absent")
            for section in ("addin", "dataFolder", "sessions", "journal", "pending", "log"):
                self.assertIn(report[section]["verdict"], ("ok", "note", "problem"), section)
                self.assertEqual(bool(re.search("[а-яё]", report[section]["verdictText"])), cyrillic, section)
            self.assertEqual(report["pending"]["verdict"], "problem")
            self.assertTrue(report["pending"]["next"])

    def test_support_bundle_holds_what_support_needs_and_no_secret(self):
        tokens = self.register(self.http)
        plain = ["PLAIN-ACCESS-SECRET-1", "PLAIN-REFRESH-SECRET-2"]
        with open(os.path.join(self.data, "session-00000001.json"), "w", encoding="utf-8") as out:
            out.write('{"access":"%s","refresh":"%s","expires":1,"terminalId":"T","scheme":1,"pin":""}' % tuple(plain))
        with open(os.path.join(self.data, "operations.log"), "w", encoding="utf-8") as out:
            out.write('{"seq":1,"kind":"payment","state":"found","amount":700,"card":"%s","token":"%s"}\n'
                      % (CARD, plain[0]))
        logs = os.path.join(self.data, "logs")
        for day in range(1, 10):
            with open(os.path.join(logs, f"tavenor-202601{day:02d}.log"), "w", encoding="utf-8") as out:
                out.write(f"10:00:00.000 card {CARD} token {plain[1]} {tokens[0]}\r\n")
        bundle = os.path.join(self.data, "support.zip")
        code, out, err = self.host("support-bundle", "--addin", native(ADDIN), native(bundle))
        self.assertEqual(code, 0, err)
        # It says where it wrote and what it packed, one line per file.
        self.assertIn("Пакет для поддержки записан: " + native(bundle) + " (", out)
        self.assertIn("  sessions/session-00000001.json — файл сеанса без ключей доступа", out.replace("\r\n", "\n"))
        with zipfile.ZipFile(bundle) as archive:
            self.assertIsNone(archive.testzip())
            names = archive.namelist()
            contents = {name: archive.read(name).decode("utf-8") for name in names}
        today = sorted(n for n in names if n.startswith("logs/"))
        self.assertEqual(today[:6], [f"logs/tavenor-202601{day:02d}.log" for day in range(4, 10)])
        self.assertEqual(len(today), 7)  # six old days and today's
        for name in ("doctor.txt", "doctor.json", "payments.json", "operations.log", "sessions/session-00000001.json"):
            self.assertIn(name, names)
        self.assertEqual(len([n for n in names if n.startswith("sessions/")]), 2)
        session = json.loads(contents["sessions/session-00000001.json"])
        self.assertEqual((session["access"], session["refresh"], session["terminalId"]), ("<removed>", "<removed>", "T"))
        self.assertIn("440043******5678", contents["operations.log"])
        for name, text in contents.items():
            with self.subTest(entry=name):
                self.assert_no_secret(text, plain + tokens)


if __name__ == "__main__":
    unittest.main()
