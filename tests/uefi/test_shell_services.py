"""The firmware platform layer on its own in the UEFI Shell: ShellProbe.efi
checks the Shell file services, the heap and the argument conversion from
inside; this script prepares its volume and reads its verdicts, and checks
the console's UTF-8 to UTF-16 conversion in the file the Shell wrote."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from firmware import run_commands  # noqa: E402

ARGUMENT = "\u00e9\u20ac\U0001F600"


class ShellServicesInFirmware(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        probe = os.environ["SHELL_PROBE_EFI"]
        with tempfile.TemporaryDirectory(prefix="tarnel-probe-") as folder:
            os.makedirs(os.path.join(folder, "probe", "sub"))
            for name, text in (("a.txt", b"alpha"), ("b.txt", b"bravo")):
                with open(os.path.join(folder, "probe", name), "wb") as handle:
                    handle.write(text)
            outcome = run_commands(probe, ["ShellProbe.efi " + ARGUMENT], folder=folder)
        cls.status = outcome.results[0].status
        cls.raw = outcome.results[0].output
        cls.lines = cls.raw.replace("\r\n", "\n").splitlines()

    def test_every_check_inside_passes(self):
        self.assertEqual([line for line in self.lines if line.startswith("not ok")], [])
        self.assertEqual(self.lines[-1], "probe done, 0 failed", "the probe stopped early")
        self.assertEqual(self.status, 0)

    def test_console_turns_utf8_into_utf16_with_crlf(self):
        self.assertIn("console: " + ARGUMENT, self.lines)
        self.assertIn("console: " + ARGUMENT + "\r\n", self.raw)

    def test_a_line_longer_than_one_console_piece_arrives_whole(self):
        alphabet = "abcdefghijklmnopqrstuvwxyz"
        self.assertIn("long: " + (alphabet * 16)[:400] + "|", self.lines)


if __name__ == "__main__":
    unittest.main()
