"""A data folder the driver cannot write: DeviceTest must not register the cash desk (the terminal
would count it as registered while the key is lost at the next start, a lock-out only an
administrator at the terminal can clear). It is refused with the folder named, the terminal
holds no session, and once the folder is fixed pairing works at once, in the same process.

Root writes through any mode bits, so under root the host runs as the unprivileged user "nobody"
and the folder belongs to root; otherwise the folder is made read-only."""
import os
import pwd
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import VERSION, Emulator, HostSession  # noqa: E402

SETTINGS = ["SetParameter s:pollintervalms s:5", "SetParameter s:requesttimeoutsec s:2",
            "SetParameter s:connecttimeoutsec s:1", "SetParameter s:registertimeoutsec s:5",
            "SetParameter s:cashname s:KASSA4"]


def refusal(folder):
    return ("Драйвер не может записать файл сеанса в папку данных «" + folder +
            "» (нет права записи в эту папку), поэтому не регистрирует кассу на терминале: ключ доступа пропал "
            "бы при перезапуске программы. Дайте пользователю, под которым работает программа, право записи в "
            "эту папку (или укажите другую папку в переменной среды TAVENOR_DATA) и повторите.")


class UnwritableDataFolderTest(unittest.TestCase):
    def setUp(self):
        # A parent every user can pass through, so that only the folder's own rights decide.
        self.parent = tempfile.mkdtemp(prefix="tavenor-unwritable-")
        os.chmod(self.parent, 0o755)
        self.addCleanup(shutil.rmtree, self.parent, True)
        self.data = os.path.join(self.parent, "data")
        os.mkdir(self.data, 0o755)
        self.as_root = os.geteuid() == 0
        if self.as_root:
            self.user = pwd.getpwnam("nobody")
            self.preexec = self.drop_to_user
        else:
            os.chmod(self.data, 0o555)
            self.preexec = None

    def drop_to_user(self):
        os.setgroups([])
        os.setgid(self.user.pw_gid)
        os.setuid(self.user.pw_uid)

    def fix_folder(self):
        if self.as_root:
            os.chown(self.data, self.user.pw_uid, self.user.pw_gid)
        else:
            os.chmod(self.data, 0o755)

    def device_test(self, desk):
        record = desk.call("DeviceTest s:- s:-")
        outputs = {c["param"]: c["value"] for c in record["changed"]}
        return record, outputs[0]

    def test_device_test_registers_nothing_until_the_folder_can_be_written(self):
        with Emulator("--auto", "card") as emulator:
            emulator.control("config", serialNum="S1", terminalId="T2")
            desk = HostSession(data=self.data, preexec_fn=self.preexec)
            for call in SETTINGS + [f"SetParameter s:address s:{emulator.address}"]:
                desk.call(call)

            record, text = self.device_test(desk)
            self.assertEqual(record["result"], {"type": "BOOL", "value": False})
            self.assertEqual(text, refusal(self.data))
            self.assertEqual(record["lastError"], {"code": 1, "text": refusal(self.data)})
            state = emulator.control("state")["terminal"]
            self.assertEqual((state["registrations"], state["cashes"]), ([], []))
            self.assertEqual(emulator.requests("/v2/register"), [])

            self.fix_folder()
            record, text = self.device_test(desk)
            self.assertEqual(record["result"], {"type": "BOOL", "value": True}, record)
            self.assertEqual(text, f"Smart POS: серийный номер S1, терминал T2. Драйвер {VERSION}.")
            self.assertEqual([c["name"] for c in emulator.control("state")["terminal"]["cashes"]], ["KASSA4"])
            run = desk.close()
            self.assertEqual(run.code, 0, run.stderr)

            # The key was kept: after a restart the desk pays without registering again.
            desk = HostSession(data=self.data, preexec_fn=self.preexec)
            for call in SETTINGS + [f"SetParameter s:address s:{emulator.address}"]:
                desk.call(call)
            record = desk.call("PayByCard e s:- n:700 s:- s:- s:- s:-")
            self.assertEqual(record["result"], {"type": "BOOL", "value": True}, record)
            self.assertEqual(desk.close().code, 0)
            self.assertEqual(len(emulator.requests("/v2/register")), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
