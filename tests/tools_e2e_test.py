"""The tools' own command line: --help and --version of tavenor-host and tavenor-emulator, `help`
in the host's --stdin mode, and the parameter names of the readable output. Runs the built
programs (tavenor-host.exe under wine for the Windows build)."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostrun import ADDIN, EMULATOR, HOST, VERSION, WINE_RUN, native, run_host  # noqa: E402


def host(*args, stdin=""):
    command = ([WINE_RUN] if WINE_RUN else []) + [HOST, *args]
    with tempfile.TemporaryDirectory() as data:
        return subprocess.run(command, input=stdin.encode("utf-8"), capture_output=True, timeout=120,
                              env=dict(os.environ, TAVENOR_DATA=native(data)))


def text(done):
    return done.stdout.decode("utf-8").replace("\r\n", "\n")


class ToolsTest(unittest.TestCase):
    def test_help_and_version_exit_zero(self):
        for option, expected in [("--help", "usage: tavenor-host"), ("-h", "usage: tavenor-host"),
                                 ("--version", f"tavenor-host {VERSION}\n")]:
            with self.subTest(option=option):
                done = host(option)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(expected, text(done))
        # Without an add-in it is still a usage error.
        self.assertEqual(host().returncode, 2)
        # Every command has its line, and the support commands answer --help themselves.
        listing = text(host("-h"))
        for command in ("ADDIN [CALL ...]  ", "doctor  ", "support-bundle  ", "--help, -h  ", "--version  "):
            self.assertIn("\n  " + command, listing)
        for command in ("doctor", "support-bundle"):
            for option in ("--help", "-h"):
                done = host(command, option)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(text(done).startswith(f"usage: tavenor-host {command} "), text(done))

    @unittest.skipUnless(WINE_RUN, "Windows only")
    def test_a_dll_of_the_other_bitness_is_named_as_the_cause_of_error_193(self):
        with tempfile.TemporaryDirectory() as folder:
            other = os.path.join(folder, "tavenor.dll")
            with open(ADDIN, "rb") as built:
                image = bytearray(built.read())
            header = struct.unpack_from("<I", image, 0x3C)[0]
            machine = struct.unpack_from("<H", image, header + 4)[0]
            struct.pack_into("<H", image, header + 4, 0x14C if machine == 0x8664 else 0x8664)
            with open(other, "wb") as out:
                out.write(image)
            done = host(native(other), "GetVersion")
        self.assertEqual(done.returncode, 2)
        ours, theirs = ("64-bit", "32-bit") if machine == 0x8664 else ("32-bit", "64-bit")
        self.assertIn(f"LoadLibraryW failed with error 193 (not a valid Win32 application): the file is a {theirs} "
                      f"library and this tavenor-host is a {ours} program", done.stderr.decode("utf-8"))

    @unittest.skipIf(WINE_RUN, "an ELF file's class is a Linux loader's word")
    def test_a_library_of_the_other_bitness_is_named_as_such(self):
        with tempfile.TemporaryDirectory() as folder:
            other = os.path.join(folder, "libtavenor.so")
            with open(ADDIN, "rb") as built:
                image = bytearray(built.read())
            image[4] = 1  # ELFCLASS32
            with open(other, "wb") as out:
                out.write(image)
            done = host(other, "GetVersion")
        self.assertEqual(done.returncode, 2)
        self.assertIn("wrong ELF class: ELFCLASS32: the file is a 32-bit library and this tavenor-host is a 64-bit "
                      "program; a process loads only libraries of its own bitness. Use linux-x86_64/libtavenor.so.",
                      done.stderr.decode("utf-8"))

    @unittest.skipIf(WINE_RUN or not EMULATOR, "the emulator is a Linux program")
    def test_emulator_version_and_help(self):
        done = subprocess.run([EMULATOR, "--version"], capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout.decode()), (0, f"tavenor-emulator {VERSION}\n"))
        for option in ("--help", "-h"):
            done = subprocess.run([EMULATOR, option], capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0)
            listing = done.stdout.decode()
            for line in ("  --help, -h ", "  state ", "  fault, faults/clear ", "docs/tavenor-emulator.md", "4001-4005"):
                self.assertIn(line, listing)

    def test_stdin_help_then_calls_with_parameter_names(self):
        done = host("--stdin", native(ADDIN), stdin="help\nGetLastError s:\n  help  \nGetDescription s:\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        out = text(done)
        # help is answered in place, twice, and calls around it still run.
        self.assertEqual(out.count("usage: tavenor-host"), 2)
        self.assertIn("PayByCard / ОплатитьПлатежнойКартой: 0=(not used) 1=card 2=amount 3=operation id "
                      "4=reference number 5=authorization code 6=(empty)", out)
        self.assertIn("changed: param 0 (error text) PWSTR", out)
        self.assertIn("changed: param 0 (description) PWSTR", out)
        self.assertLess(out.index("> GetLastError"), out.rindex("usage: tavenor-host"))

    def test_host_model_of_the_methods_agrees_with_the_addin(self):
        # The host keeps its own model of the platform's methods; a method added to the add-in and
        # forgotten there (or the other way round) shows here.
        listing = text(host("--help"))
        model = re.findall(r"^  (\S+) / (\S+):(.*)$", listing.split("driver methods")[1], re.M)
        calls = ["@nmethods"]
        for number in range(len(model)):
            calls += [f"@name {number} 0", f"@name {number} 1", f"@nparams {number}"]
        run = run_host(calls)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.calls[0]["value"], len(model), listing)
        for number, (english, russian, params) in enumerate(model):
            with self.subTest(method=english):
                names = run.calls[1 + 3 * number: 4 + 3 * number]
                positions = re.findall(r" (\d+)=", params)
                self.assertEqual([r["value"] for r in names], [english, russian, len(positions)])
                self.assertEqual(positions, [str(i) for i in range(len(positions))])

    def test_stdin_help_keeps_json_output_pure(self):
        done = host("--json", "--stdin", native(ADDIN), stdin="help\nGetVersion\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = text(done).splitlines()
        self.assertTrue(lines and all(line.startswith("{") for line in lines), lines)
        self.assertIn("usage: tavenor-host", done.stderr.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
