"""The command frame inside the firmware: each argument shape gives the
same lines and the same status as the host build, in one boot."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from firmware import (EFI_ABORTED, EFI_INVALID_PARAMETER, run_in_firmware,  # noqa: E402
                      run_on_host)

# Argument lists after the program name, and why each is here.
CASES = [
    (["-v"], "version: the banner only"),
    (["--version"], "the unlisted long form"),
    ([], "no arguments: usage"),
    (["-t"], "the self-test passes in the firmware too"),
    (["-t", "x"], "-t with more: usage"),
    (["-v", "extra"], "-v with more: usage"),
    (["X", "a", "b"], "command words are case-sensitive"),
    (["a", "one"], "a with one path: usage"),
    (["l", "a.7z", "b"], "l with a chosen name: the archive is missing"),
    (["x", "a.7z", "-q"], "an unknown switch: usage, then its failure line"),
    (["-h"], "the usage asked for"),
    (["l", "missing.7z"], "a failing command: the failure line through Print"),
]


# The C library's words on Linux, the status in words and number in the Shell.
HOST_WORDS = {"No such file or directory": "not found (0x800000000000000e)"}


def with_firmware_words(result):
    """The host's lines with the firmware's words for a status."""
    status, output = result
    for host, firmware in HOST_WORDS.items():
        output = output.replace(host, firmware)
    return status, output


def shell_line(arguments):
    return " ".join(["Tarnel.efi"] + arguments)


class CommandFrameInFirmware(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="tarnel-frame-") as folder:
            cls.expected = [with_firmware_words(run_on_host(arguments, folder))
                            for arguments, _ in CASES]
            raw = run_in_firmware(folder, [shell_line(a) for a, _ in CASES], raw=True)
        cls.raw_outputs = [output for _, output in raw]
        cls.actual = [(status, output.replace("\r\n", "\n")) for status, output in raw]

    def test_lines_and_status_match_the_host_build(self):
        for (arguments, why), expected, actual in zip(CASES, self.expected, self.actual):
            with self.subTest(shell_line(arguments), why=why):
                self.assertEqual(actual[1].splitlines(), expected[1].splitlines())
                self.assertEqual(actual[0], expected[0])

    # The console wants CRLF; printf and Print both must give it.
    def test_every_line_ends_in_crlf(self):
        for (arguments, _), output in zip(CASES, self.raw_outputs):
            with self.subTest(shell_line(arguments)):
                self.assertTrue(output.endswith("\r\n"), repr(output[-20:]))
                self.assertEqual(output.count("\n"), output.count("\r\n"))
                self.assertNotIn("\r\r", output)

    # Anchors that do not lean on the host build being right.
    def test_statuses_are_the_shells_success_and_aborted(self):
        statuses = {shell_line(a): status for (a, _), (status, _) in zip(CASES, self.actual)}
        self.assertEqual(statuses["Tarnel.efi -v"], 0)
        self.assertEqual(statuses["Tarnel.efi -t"], 0)
        self.assertEqual(statuses["Tarnel.efi"], EFI_INVALID_PARAMETER)
        self.assertEqual(statuses["Tarnel.efi x a.7z -q"], EFI_INVALID_PARAMETER)
        self.assertEqual(statuses["Tarnel.efi -h"], 0)
        self.assertEqual(statuses["Tarnel.efi l missing.7z"], EFI_ABORTED)

    def test_failure_line_comes_last_and_only_on_failure(self):
        for (arguments, _), (_, output) in zip(CASES, self.actual):
            with self.subTest(shell_line(arguments)):
                lines = output.splitlines()
                failure_lines = [line for line in lines if line.startswith("Tarnel: ")]
                if arguments in (["l", "missing.7z"], ["l", "a.7z", "b"], ["x", "a.7z", "-q"]):
                    self.assertEqual(failure_lines, [lines[-1]])
                else:
                    self.assertEqual(failure_lines, [])


if __name__ == "__main__":
    unittest.main()
