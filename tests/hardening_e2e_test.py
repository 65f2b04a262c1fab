"""What another local user or a downgraded address can get out of a cash desk, through the built
add-in and tavenor-host:

- a session paired over HTTPS, then the address written as http:// at the same host and port: a
  plain listener there receives nothing (the add-in and the doctor), and the cashier reads what to do;
- a support bundle: card numbers written with blanks or dashes are masked, and a file name crafted
  with separators and ".." gives a plain entry name;
- (Linux, run as root) a data folder that another user can write, with a planted key, session and
  temporary files, used by the driver running as an unprivileged user.
"""
import glob
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import ADDIN, HOST, WINE_RUN, Emulator, native, run_host  # noqa: E402

OUT = "s:-"
PAY = f"PayByCard e {OUT} n:500 {OUT} {OUT} {OUT} {OUT}"
CASH = "KASSA1"
PINNED_TEXT = "Касса подключена к терминалу по HTTPS, а в адресе терминала указано http://."
SPLIT_CARD = re.compile(r"\d{4}[ -]\d{4}[ -]\d{4}[ -]\d{4}|\d{13,19}")


def session_name(host, cash, port):
    """The session file's name: 32-bit FNV-1a over the UTF-16 units of host|cash|port."""
    value = 0x811C9DC5
    for unit in f"{host.lower()}|{cash}|{port}".encode("utf-16-le")[::2]:
        value = ((value ^ unit) * 0x01000193) & 0xFFFFFFFF
    return f"session-{value:08x}.json"


def log_text(folder):
    text = b""
    for name in sorted(glob.glob(os.path.join(folder, "logs", "tavenor-*.log"))):
        with open(name, "rb") as raw:
            text += raw.read()
    return text.decode("utf-8", "replace")


class PlainListener:
    """A plain TCP listener on a given loopback port that keeps every byte it is sent."""

    def __init__(self, port):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.listener.settimeout(0.05)
        self.received = b""
        self.connections = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.connections += 1
            with connection:
                connection.settimeout(1)
                try:
                    while True:
                        chunk = connection.recv(65536)
                        if not chunk:
                            break
                        self.received += chunk
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.thread.join()
        self.listener.close()


class PinnedOverPlainHttpTest(unittest.TestCase):
    def test_http_address_after_https_pairing_sends_nothing(self):
        data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, data, True)
        base = [f"SetParameter s:cashname s:{CASH}", "SetParameter s:connecttimeoutsec s:2",
                "SetParameter s:requesttimeoutsec s:2", "SetParameter s:registertimeoutsec s:5"]
        with Emulator("--https") as terminal:
            port = terminal.port
            paired = run_host(base + [f"SetParameter s:address s:https://127.0.0.1:{port}", "DeviceTest e e"], data=data)
            self.assertEqual(paired.code, 0, paired.stderr)
            self.assertTrue(paired.calls[-1]["result"]["value"], paired.calls[-1])
        session = os.path.join(data, session_name("127.0.0.1", CASH, port))
        with open(session, encoding="utf-8") as text:
            self.assertTrue(json.load(text)["pin"])

        listener = PlainListener(port)
        try:
            run = run_host(base + [f"SetParameter s:address s:http://127.0.0.1:{port}", "DeviceTest e e", PAY],
                           data=data)
            code, report = self.doctor(data, f"http://127.0.0.1:{port}")
        finally:
            listener.close()
        self.assertEqual(run.code, 0, run.stderr)
        for call in run.calls[-2:]:
            with self.subTest(call=call["call"]):
                self.assertFalse(call["result"]["value"], call)
                text = call["lastError"]["text"]
                self.assertTrue(text.startswith(PINNED_TEXT), text)
                self.assertIn("удалите файл сеанса «" + native(session) + "»", text)
        self.assertEqual(code, 1)
        self.assertIn(PINNED_TEXT, report)
        self.assertIn(native(session), report)
        # The doctor's TCP check may connect; nothing at all is written to the plain peer.
        self.assertEqual(listener.received, b"")

    def doctor(self, data, address):
        command = ([WINE_RUN] if WINE_RUN else []) + [HOST, "doctor", "--addin", native(ADDIN), address]
        done = subprocess.run(command, capture_output=True, env=dict(os.environ, TAVENOR_DATA=native(data)), timeout=120)
        return done.returncode, done.stdout.decode("utf-8")


class SupportBundleTest(unittest.TestCase):
    def test_split_card_numbers_and_crafted_names(self):
        data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, data, True)
        os.mkdir(os.path.join(data, "logs"))
        with open(os.path.join(data, "logs", "tavenor-20260105.log"), "w", encoding="utf-8") as out:
            out.write("10:00:00.000 card 4111 1111 1111 1111, 4111-1111-1111-1111 and 3714 496353 98431\r\n"
                      "10:00:01.000 -> /v2/revoke?name=K&refreshToken=PLAINREFRESHVALUE\r\n")
        with open(os.path.join(data, "payments.json"), "w", encoding="utf-8") as out:
            out.write('{"payments":[{"card":"5500-0000-0000-0004","amount":100}]}')
        crafted = []
        if not WINE_RUN:  # no Windows file name can hold a backslash
            crafted = ["session-\\..\\..\\..\\..\\evil.json", "session-..json"]
            for name in crafted:
                with open(os.path.join(data, name), "w", encoding="utf-8") as out:
                    out.write('{"access":"","refresh":"","cashName":"5500 0000 0000 0004"}')
        bundle = os.path.join(data, "support.zip")
        command = ([WINE_RUN] if WINE_RUN else []) + [HOST, "support-bundle", "--addin", native(ADDIN), native(bundle)]
        done = subprocess.run(command, capture_output=True, env=dict(os.environ, TAVENOR_DATA=native(data)), timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        with zipfile.ZipFile(bundle) as archive:
            names = archive.namelist()
            contents = {name: archive.read(name).decode("utf-8") for name in names}
        for name in names:
            self.assertNotIn("\\", name)
            self.assertNotIn("..", name)
            self.assertFalse(name.startswith("/"), name)
        if crafted:
            self.assertIn("sessions/session-evil.json", names)
            self.assertIn("sessions/session-json", names)
        log = contents["logs/tavenor-20260105.log"]
        self.assertIn("4111 11** **** 1111, 4111-11**-****-1111 and 3714 49**** *8431", log)
        self.assertIn("refreshToken=***", log)
        self.assertIn("5500-00**-****-0004", contents["payments.json"])
        for name, text in contents.items():
            with self.subTest(entry=name):
                self.assertIsNone(SPLIT_CARD.search(text))
                self.assertNotIn("PLAINREFRESHVALUE", text)


# --- two users ----------------------------------------------------------------------------------

OTHER_UID = 47211   # the user who shares the folder and plants files (no account needed)
DRIVER_UID = 47212  # the cash desk's user the driver runs as


def two_users_possible():
    return not WINE_RUN and hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("setpriv")


@unittest.skipUnless(two_users_possible(), "needs root (to act as two users) and setpriv, natively")
class SharedFolderTest(unittest.TestCase):
    """The folder is shared as an integrator would share it: 0777. The other user plants a key
    (0644), a session with tokens of its own, and keeps temporary files (0666) at the names the
    driver writes through. The driver's user must neither use what was planted nor leave its own
    files to the other user."""

    @classmethod
    def setUpClass(cls):
        cls.emulator = Emulator()

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()

    def setUp(self):
        self.emulator.control("reset")
        self.root = tempfile.mkdtemp(prefix="tavenor-users-")
        self.addCleanup(shutil.rmtree, self.root, True)
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home, 0o700)
        os.chown(self.home, DRIVER_UID, DRIVER_UID)
        self.shared = os.path.join(self.root, "shared")
        os.mkdir(self.shared)
        self.session = session_name("127.0.0.1", CASH, self.emulator.port)

    def plant(self, name, content, mode):
        path = os.path.join(self.shared, name)
        with open(path, "wb") as out:
            out.write(content)
        os.chown(path, OTHER_UID, OTHER_UID)
        os.chmod(path, mode)
        return path

    def plant_all(self):
        self.planted_key = os.urandom(32)
        self.plant("key", self.planted_key, 0o644)
        self.plant(self.session, b'{"access":"EVIL-ACCESS","refresh":"EVIL-REFRESH","expires":9999999999,'
                                 b'"terminalId":"","scheme":1,"pin":""}', 0o644)
        for name in (self.session + ".tmp", "payments.json.tmp", "operations.log.lock", "key.tmp"):
            self.plant(name, b"", 0o666)
        # A forged operation: never read, and never added to.
        self.plant("operations.log", b'{"seq":1,"kind":"payment","state":"found","amount":1,"reference":"CARDX",'
                                     b'"tx":"X","method":"card","terminal":"x","cashName":"x"}\n', 0o666)

    def run_driver(self):
        calls = [f"SetParameter s:address s:{self.emulator.address}", f"SetParameter s:cashname s:{CASH}",
                 "SetParameter s:registertimeoutsec s:5", "DeviceTest e e", PAY]
        command = ["setpriv", f"--reuid={DRIVER_UID}", f"--regid={DRIVER_UID}", "--clear-groups", "--",
                   HOST, "--json", "--stdin", ADDIN]
        environment = dict(os.environ, TAVENOR_DATA=self.shared, HOME=self.home)
        environment.pop("XDG_DATA_HOME", None)
        done = subprocess.run(command, input="\n".join(calls).encode() + b"\n", capture_output=True,
                              env=environment, timeout=120, cwd=self.home)
        self.assertEqual(done.returncode, 0, done.stderr)
        records = [json.loads(line) for line in done.stdout.decode("ascii").splitlines() if line.startswith("{")]
        for record in records[3:5]:
            self.assertTrue(record["result"]["value"], record)
        received = json.dumps(self.emulator.requests())
        self.assertNotIn("EVIL", received)

    def assert_own(self, folder, names):
        for name in names:
            status = os.lstat(os.path.join(folder, name))
            self.assertEqual((name, status.st_uid, stat.S_IMODE(status.st_mode)), (name, DRIVER_UID, 0o600))

    def test_folder_of_another_user_is_refused_for_the_users_own(self):
        os.chown(self.shared, OTHER_UID, OTHER_UID)
        os.chmod(self.shared, 0o777)
        self.plant_all()
        before = {name: os.lstat(os.path.join(self.shared, name)) for name in os.listdir(self.shared)}
        self.run_driver()
        # Nothing of the driver's went there, and what was planted is as it was.
        after = {name: os.lstat(os.path.join(self.shared, name)) for name in os.listdir(self.shared)}
        self.assertEqual(sorted(after), sorted(before))
        for name, status in after.items():
            self.assertEqual((status.st_ino, status.st_uid, status.st_size),
                             (before[name].st_ino, before[name].st_uid, before[name].st_size), name)
        own = os.path.join(self.home, ".local", "share", "tavenor")
        self.assert_own(own, ["key", self.session, "payments.json"])
        self.assertIn(f"TAVENOR_DATA не используется: папка «{self.shared}» принадлежит другому пользователю "
                      f"(uid {OTHER_UID})", log_text(own))

    def test_own_folder_opened_to_all_is_closed_and_planted_files_never_used(self):
        os.chown(self.shared, DRIVER_UID, DRIVER_UID)
        os.chmod(self.shared, 0o777)
        self.plant_all()
        self.run_driver()
        self.assertEqual(stat.S_IMODE(os.lstat(self.shared).st_mode), 0o700)
        self.assert_own(self.shared, ["key", self.session, "payments.json", "operations.log"])
        with open(os.path.join(self.shared, "operations.log"), "rb") as log:
            self.assertNotIn(b"CARDX", log.read())
        with open(os.path.join(self.shared, "key"), "rb") as key:
            self.assertNotEqual(key.read(), self.planted_key)
        left = [name for name in os.listdir(self.shared) if name.endswith(".tmp") or name.endswith(".lock")]
        for name in left:  # a temporary file that stays is the driver's own, never the other's
            self.assertEqual(os.lstat(os.path.join(self.shared, name)).st_uid, DRIVER_UID, name)
        self.assertIn("задана TAVENOR_DATA", log_text(self.shared))


if __name__ == "__main__":
    unittest.main()
