"""Each new command form in the Shell, in one boot: t, chosen entries with a
wildcard in either letter case, e, -o and -aos anywhere, several inputs for
a, and an unknown switch; and times and attributes from Linux through the
Shell's x and a back to Linux."""

import calendar
import os
import stat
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
    # This machine has no random number device: no IV, no encrypted archive.
    "Tarnel.efi a -pthrowaway fs0:\\sealed.7z fs0:\\in",
    # Times and attributes: extracted onto FAT, archived again there.
    "Tarnel.efi x fs0:\\stamps.7z fs0:\\stamped",
    "Tarnel.efi a fs0:\\restamped.7z fs0:\\stamped\\st",
    "Tarnel.efi l -slt fs0:\\restamped.7z",
]
STAMPED = COMMANDS[-3:]


def utc(*fields):
    return calendar.timegm(fields)


# Each file's time as set on Linux; FAT keeps even seconds, so 07 comes back as 06.
STAMPS = {"st/even.txt": (utc(2001, 2, 3, 4, 5, 6), "2001-02-03 04:05:06.0000000"),
          "st/odd.txt": (utc(2001, 2, 3, 4, 5, 7), "2001-02-03 04:05:06.0000000"),
          "st/read-only.txt": (utc(2010, 6, 7, 8, 9, 10), "2010-06-07 08:09:10.0000000")}
DIRECTORY_STAMP = (utc(1999, 12, 31, 23, 59, 58), "1999-12-31 23:59:58.0000000")


def make_stamped_tree(folder):
    for relative, (when, _) in STAMPS.items():
        os.makedirs(os.path.join(folder, "st"), exist_ok=True)
        path = os.path.join(folder, relative)
        with open(path, "wb") as handle:
            handle.write(relative.encode())
        if "read-only" in relative:
            os.chmod(path, 0o444)
        os.utime(path, (when, when))
    os.utime(os.path.join(folder, "st"), (DIRECTORY_STAMP[0],) * 2)
    assert run_on_host(["a", "stamps.7z", "st"], folder)[0] == 0


def technical_blocks(text):
    """{path: {key: value}} of an l -slt listing."""
    blocks = {}
    for block in text.strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if "Path" in fields:
            blocks[fields["Path"]] = fields
    return blocks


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
            make_stamped_tree(folder)
            cls.out = os.path.join(folder, "volume")
            cls.results = dict(zip(COMMANDS, run_in_firmware(folder, COMMANDS, out_dir=cls.out)))
            cls.volume = {}
            for top, _, files in os.walk(cls.out):
                for name in files:
                    path = os.path.join(top, name)
                    cls.volume[os.path.relpath(path, cls.out).replace(os.sep, "/").lower()] = path
            restamped = os.path.join(cls.out, "restamped.7z")
            cls.host_listing = run_on_host(["l", "-slt", restamped], folder)[1]
            cls.back = os.path.join(folder, "back")
            cls.back_status = run_on_host(["x", restamped, cls.back], folder)[0]
            cls.back_stat = {relative: os.stat(os.path.join(cls.back, relative))
                             for relative in list(STAMPS) + ["st"]}

    def body(self, command):
        return self.results[command][1].splitlines()[2:]

    def test_encryption_without_a_random_source_is_refused(self):
        status, output = self.results["Tarnel.efi a -pthrowaway fs0:\\sealed.7z fs0:\\in"]
        self.assertEqual(status, EFI_ABORTED)
        self.assertEqual(output.splitlines()[2:],
                         ["Tarnel: no random number source on this machine"])
        self.assertNotIn("sealed.7z", self.volume)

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

    def test_times_and_attributes_go_through_the_shell(self):
        for command in STAMPED:
            self.assertEqual(self.results[command][0], 0, self.results[command][1])
        listing = technical_blocks(self.host_listing)
        self.assertEqual(listing["st/"]["Modified"], DIRECTORY_STAMP[1])
        self.assertEqual(listing["st/"]["Attributes"], "D")
        for relative, (_, shown) in STAMPS.items():
            self.assertEqual(listing[relative]["Modified"], shown, relative)
            self.assertEqual(listing[relative]["Attributes"],
                             "RA" if "read-only" in relative else "A", relative)
        # The Shell's own technical listing is the host's, line for line.
        self.assertEqual(self.body(STAMPED[2]), self.host_listing.splitlines()[2:])
        # And back on Linux: the times, and read-only as no write permission.
        self.assertEqual(self.back_status, 0)
        self.assertEqual(self.back_stat["st"].st_mtime, DIRECTORY_STAMP[0])
        self.assertEqual(self.back_stat["st/even.txt"].st_mtime, STAMPS["st/even.txt"][0])
        self.assertEqual(self.back_stat["st/odd.txt"].st_mtime, STAMPS["st/even.txt"][0])
        self.assertEqual(stat.S_IMODE(self.back_stat["st/read-only.txt"].st_mode) & 0o222, 0)


if __name__ == "__main__":
    unittest.main()
