"""The examples of tools/emulator/README.md, run as written against a running emulator: every
curl line of its code blocks, and the session by hand."""
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import Emulator  # noqa: E402

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "emulator", "README.md")


def code_blocks():
    with open(README, encoding="utf-8") as text:
        return re.findall(r"^```\n(.*?)^```", text.read(), re.S | re.M)


def json_values(output):
    """The JSON objects printed one after another (several curls on one line)."""
    decoder, at, values = json.JSONDecoder(), 0, []
    while at < len(output):
        if output[at].isspace():
            at += 1
            continue
        value, at = decoder.raw_decode(output, at)
        values.append(value)
    return values


class EmulatorReadmeTest(unittest.TestCase):
    def setUp(self):
        self.emulator = Emulator()
        self.addCleanup(self.emulator.stop)

    def shell(self, script):
        env = dict(os.environ, E=f"http://127.0.0.1:{self.emulator.port}")
        done = subprocess.run(["bash", "-c", "set -euo pipefail\n" + script], capture_output=True, text=True,
                              env=env, timeout=60)
        self.assertEqual(done.returncode, 0, script + "\n" + done.stderr)
        return done.stdout

    def start_payment(self):
        self.emulator.control("reset")
        self.emulator.control("outcome", kind="manual")
        token = json.loads(self.shell('curl -s "$E/v2/register?name=README"'))["data"]["accessToken"]
        started = json.loads(self.shell(f'curl -s -H "accesstoken: {token}" "$E/v2/payment?amount=100"'))
        self.assertEqual(started["statusCode"], 0, started)

    def test_every_curl_example_is_accepted(self):
        lines = [line for block in code_blocks() for line in block.splitlines()
                 if line.startswith("curl ") and "$T" not in line]  # the session by hand runs below
        self.assertGreater(len(lines), 20)
        for line in lines:
            with self.subTest(line=line):
                if "/emulator/resolve" in line:
                    self.start_payment()  # the example ends an operation that runs
                values = json_values(self.shell(line))
                self.assertTrue(values, "no answer")
                for value in values:
                    self.assertIsInstance(value, dict)
                    self.assertNotEqual(value.get("ok"), False, value)
        # The reset example really resets: the outcomes queued above are gone.
        self.emulator.control("outcome", kind="qr")
        self.shell('curl -X POST "$E/emulator/reset"')
        self.assertEqual(self.emulator.control("state")["terminal"]["queuedOutcomes"], [])

    def test_session_by_hand(self):
        block = next(b for b in code_blocks() if "T=$(curl" in b)
        # Our emulator already runs; the block's own start line and address are replaced by it.
        script = "\n".join(line for line in block.splitlines()
                           if not line.startswith("tavenor-emulator ") and not line.startswith("E="))
        answer = json_values(self.shell(script))[-1]
        self.assertEqual(answer["statusCode"], 0, answer)
        self.assertIn(answer["data"]["status"], ("wait", "process", "success"))


if __name__ == "__main__":
    unittest.main()
