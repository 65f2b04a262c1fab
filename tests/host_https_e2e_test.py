"""A payment and its refund over HTTPS, through tavenor-host and the built add-in: the TLS exchange
of the add-in's own transport (WinHTTP on Windows, libcurl on Linux) and the session file, whose
tokens are kept protected (DPAPI on Windows, the key file on Linux), never in clear."""
import glob
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import Emulator, HostSession  # noqa: E402

OUT = "s:-"


class HostHttpsTest(unittest.TestCase):
    def test_payment_and_refund_over_https_keep_the_tokens_protected(self):
        data = tempfile.mkdtemp(prefix="tavenor-data-")
        self.addCleanup(shutil.rmtree, data, True)
        with Emulator("--https") as emulator:
            session = HostSession(data=data)
            try:
                for setting in ("pollintervalms s:5", "requesttimeoutsec s:5", "connecttimeoutsec s:5",
                                "registertimeoutsec s:5", f"address s:https://{emulator.address}"):
                    self.assertEqual(session.call(f"SetParameter s:{setting}")["result"]["value"], True)
                paid = session.call(f"PayByCard e {OUT} n:1500 {OUT} {OUT} {OUT} {OUT}")
                self.assertEqual(paid["result"], {"type": "BOOL", "value": True}, paid)
                outputs = {c["param"]: c["value"] for c in paid["changed"]}
                reference = outputs[4]
                self.assertTrue(reference and outputs[3], outputs)
                refunded = session.call(f'RefundByCard e {OUT} n:1500 {OUT} s:"{reference}" {OUT} {OUT}')
                self.assertEqual(refunded["result"], {"type": "BOOL", "value": True}, refunded)
            finally:
                run = session.close()
            self.assertEqual(run.code, 0, run.stderr)
            self.assertEqual((run.end["leaked"], run.end["doubleFrees"], run.end["badStrings"]), (0, 0, 0))

        files = glob.glob(os.path.join(data, "session-*.json"))
        self.assertEqual(len(files), 1, os.listdir(data))
        with open(files[0], encoding="utf-8") as text:
            stored = json.load(text)
        for token in ("access", "refresh"):
            self.assertTrue(stored[token], stored)
            # The terminal's tokens are plain hexadecimal; a protected one is not.
            self.assertIsNone(re.fullmatch(r"[0-9a-fA-F]{16,}", stored[token]), stored)


if __name__ == "__main__":
    unittest.main()
