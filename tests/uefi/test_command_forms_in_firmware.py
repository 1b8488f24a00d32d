"""Each new command form in the Shell, in one boot: t, chosen entries with a
wildcard in either letter case, e, -o and -aos anywhere, several inputs for
a, and an unknown switch."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from firmware import (EFI_ABORTED, EFI_INVALID_PARAMETER, run_in_firmware,  # noqa: E402
                      run_on_host)

COMMANDS = [
    "Tarnel.efi t fs0:\\t.7z",
    "Tarnel.efi x fs0:\\t.7z -ofs0:\\sel \"in\\SUB\\*.TXT\"",
    "Tarnel.efi e -y fs0:\\t.7z fs0:\\flat",
    "Tarnel.efi x fs0:\\t.7z fs0:\\sel -aos",
    "Tarnel.efi l fs0:\\t.7z in/a.txt",
    "Tarnel.efi a fs0:\\two.7z fs0:\\in\\sub fs0:\\in\\a.txt",
    "Tarnel.efi l fs0:\\two.7z",
    "Tarnel.efi t fs0:\\t.7z nothing",
    "Tarnel.efi x fs0:\\t.7z fs0:\\never -q",
]


class CommandFormsInFirmware(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="tarnel-forms-") as folder:
            for relative, data in {"in/a.txt": b"alpha", "in/sub/b.txt": b"bravo",
                                   "in/sub/c.bin": b"\x00" * 300}.items():
                os.makedirs(os.path.dirname(os.path.join(folder, relative)), exist_ok=True)
                with open(os.path.join(folder, relative), "wb") as handle:
                    handle.write(data)
            assert run_on_host(["a", "t.7z", "in"], folder)[0] == 0
            cls.out = os.path.join(folder, "volume")
            cls.results = dict(zip(COMMANDS, run_in_firmware(folder, COMMANDS, out_dir=cls.out)))
            cls.volume = {}
            for top, _, files in os.walk(cls.out):
                for name in files:
                    path = os.path.join(top, name)
                    cls.volume[os.path.relpath(path, cls.out).replace(os.sep, "/").lower()] = path

    def body(self, command):
        return self.results[command][1].splitlines()[2:]

    def test_each_form(self):
        status = {command: result[0] for command, result in self.results.items()}
        self.assertEqual(self.body(COMMANDS[0])[-1],
                         "Everything is Ok: 3 files, 2 directories, 310 bytes")
        self.assertEqual(status[COMMANDS[0]], 0)
        # FAT matches letter case either way: so do the chosen names.
        self.assertEqual(self.body(COMMANDS[1]), ["Extracted fs0:\\sel\\in\\sub\\b.txt (5 bytes)"])
        self.assertEqual(sorted(self.body(COMMANDS[2])), [
            "Extracted fs0:\\flat\\a.txt (5 bytes)", "Extracted fs0:\\flat\\b.txt (5 bytes)",
            "Extracted fs0:\\flat\\c.bin (300 bytes)"])
        self.assertIn("Skipped existing fs0:\\sel\\in\\sub\\b.txt", self.body(COMMANDS[3]))
        self.assertEqual(status[COMMANDS[3]], 0)
        self.assertEqual(self.body(COMMANDS[4]), ["F            5 in/a.txt"])
        self.assertEqual(status[COMMANDS[5]], 0)
        self.assertEqual(sorted(line.split()[-1] for line in self.body(COMMANDS[6])),
                         ["a.txt", "sub/", "sub/b.txt", "sub/c.bin"])
        self.assertEqual(self.body(COMMANDS[7]), ["Tarnel: no entry matches nothing"])
        self.assertEqual(status[COMMANDS[7]], EFI_ABORTED)
        self.assertEqual(self.body(COMMANDS[8])[-1], "Tarnel: unknown switch -q")
        self.assertEqual(status[COMMANDS[8]], EFI_INVALID_PARAMETER)
        self.assertNotIn("never", {path.split("/")[0] for path in self.volume})
        self.assertIn("flat/c.bin", self.volume)


if __name__ == "__main__":
    unittest.main()
