"""Times and attributes on Linux: what a stores (l -slt shows it), what
-mtm=off and -mtr=off leave out, what x gives back (times of files and
directories, the mode without set-uid or set-gid), and the technical
listing's lines beside the plain ones."""

import calendar
import os
import stat
import unittest
import zlib

from tarnel_test import EXIT_COMMAND_LINE, TempDirTestCase, make_tree, tarnel

FILE_TIME = calendar.timegm((2001, 2, 3, 4, 5, 6)) + 0.25
DIRECTORY_TIME = calendar.timegm((1999, 12, 31, 23, 59, 58))
TREE = {"tree/plain.txt": b"plain", "tree/run.sh": b"#!/bin/sh\necho hi\n",
        "tree/locked.txt": b"locked", "tree/setuid": b"\x7fELF", "tree/empty": b"",
        "tree/sub/": None}
MODES = {"tree/plain.txt": 0o644, "tree/run.sh": 0o755, "tree/locked.txt": 0o444,
         "tree/setuid": 0o4755, "tree/empty": 0o600, "tree/sub": 0o750}


def technical_blocks(lines):
    """[{key: value}] of an l -slt listing, one per entry in order."""
    blocks, block = [], {}
    for line in lines:
        if line == "":
            blocks.append(block)
            block = {}
        else:
            key, value = line.split(" = ", 1)
            block[key] = value
    assert block == {}, "a listing ends with a blank line"
    return blocks


class TimesAndAttributesTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        make_tree(self.tmp, TREE)
        for relative, mode in MODES.items():
            os.chmod(self.path(relative), mode)
        for relative in TREE:
            os.utime(self.path(relative), (FILE_TIME, FILE_TIME))
        os.utime(self.path("tree/sub"), (DIRECTORY_TIME, DIRECTORY_TIME))
        os.utime(self.path("tree"), (DIRECTORY_TIME, DIRECTORY_TIME))

    def listing(self, *switches):
        run = tarnel("a", *switches, "t.7z", "tree", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.error_lines)
        listed = tarnel("l", "-slt", "t.7z", cwd=self.tmp)
        self.assertEqual(listed.status, 0, listed.error_lines)
        return {block["Path"]: block for block in technical_blocks(listed.body)}

    def test_the_technical_listing_shows_what_a_stored(self):
        blocks = self.listing()
        rows = [  # path, Modified, Attributes
            ("tree/", "1999-12-31 23:59:58.0000000", "D drwxr-xr-x"),
            ("tree/plain.txt", "2001-02-03 04:05:06.2500000", "A -rw-r--r--"),
            ("tree/run.sh", "2001-02-03 04:05:06.2500000", "A -rwxr-xr-x"),
            ("tree/locked.txt", "2001-02-03 04:05:06.2500000", "RA -r--r--r--"),
            ("tree/setuid", "2001-02-03 04:05:06.2500000", "A -rwsr-xr-x"),
            ("tree/empty", "2001-02-03 04:05:06.2500000", "A -rw-------"),
            ("tree/sub/", "1999-12-31 23:59:58.0000000", "D drwxr-x---"),
        ]
        self.assertEqual(sorted(blocks), sorted(row[0] for row in rows))
        for path, modified, attributes in rows:
            with self.subTest(path):
                self.assertEqual(blocks[path]["Modified"], modified)
                self.assertEqual(blocks[path]["Attributes"], attributes)
        self.assertEqual(blocks["tree/plain.txt"]["Size"], "5")
        self.assertEqual(blocks["tree/plain.txt"]["CRC"], "%08X" % zlib.crc32(b"plain"))
        self.assertRegex(blocks["tree/plain.txt"]["Method"], r"^LZMA:\d+$")
        self.assertEqual(blocks["tree/sub/"]["CRC"], "")
        self.assertEqual(blocks["tree/sub/"]["Packed Size"], "0")
        # The packed size of a solid stream stands on its first file.
        files = [path for path in blocks if blocks[path]["Method"]]
        self.assertEqual(sum("Packed Size" in blocks[path] for path in files), 1)

    def test_switches_leave_times_and_attributes_out(self):
        for switches, modified, file_attributes in [
                (["-mtm=off"], "", "A -rw-r--r--"),
                (["-mtr=off"], "2001-02-03 04:05:06.2500000", "A"),
                (["-mtm=off", "-mtr=off"], "", "A")]:
            with self.subTest(switches=switches):
                blocks = self.listing(*switches)
                self.assertEqual(blocks["tree/plain.txt"]["Modified"], modified)
                self.assertEqual(blocks["tree/plain.txt"]["Attributes"], file_attributes)
                self.assertEqual(blocks["tree/sub/"]["Attributes"],
                                 "D" if "-mtr=off" in switches else "D drwxr-x---")
                os.remove(self.path("t.7z"))

    def test_extraction_gives_back_times_and_modes(self):
        self.assertEqual(tarnel("a", "t.7z", "tree", cwd=self.tmp).status, 0)
        run = tarnel("x", "t.7z", "out", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.error_lines)
        for relative, mode in MODES.items():
            with self.subTest(relative):
                got = os.stat(self.path("out", relative))
                # Never set-uid or set-gid.
                self.assertEqual(stat.S_IMODE(got.st_mode), mode & 0o1777)
                wanted = DIRECTORY_TIME if relative == "tree/sub" else FILE_TIME
                self.assertEqual(got.st_mtime_ns, int(wanted * 1e9))
        # Directories are set last, after their files were written.
        self.assertEqual(os.stat(self.path("out", "tree")).st_mtime, DIRECTORY_TIME)
        self.assertTrue(os.access(self.path("out", "tree", "run.sh"), os.X_OK))

    def test_without_times_extraction_leaves_the_clock_time(self):
        self.assertEqual(tarnel("a", "-mtm=off", "-mtr=off", "t.7z", "tree", cwd=self.tmp).status,
                         0)
        self.assertEqual(tarnel("x", "t.7z", "out", cwd=self.tmp).status, 0)
        got = os.stat(self.path("out", "tree", "run.sh"))
        self.assertGreater(got.st_mtime, FILE_TIME + 86400)
        self.assertEqual(stat.S_IMODE(got.st_mode), 0o644)

    def test_plain_listing_keeps_its_lines(self):
        self.assertEqual(tarnel("a", "t.7z", "tree", cwd=self.tmp).status, 0)
        run = tarnel("l", "t.7z", "tree/sub", cwd=self.tmp)
        self.assertEqual(run.body, ["D            - tree/sub/"])

    def test_technical_listing_of_chosen_entries_and_misplaced_switch(self):
        self.assertEqual(tarnel("a", "t.7z", "tree", cwd=self.tmp).status, 0)
        run = tarnel("l", "t.7z", "-slt", "tree/run.sh", cwd=self.tmp)
        self.assertEqual([block["Path"] for block in technical_blocks(run.body)], ["tree/run.sh"])
        for args in (["x", "-slt", "t.7z", "o"], ["t", "t.7z", "-slt"]):
            with self.subTest(args=args):
                refused = tarnel(*args, cwd=self.tmp)
                self.assertEqual(refused.status, EXIT_COMMAND_LINE)
                self.assertFalse(os.path.exists(self.path("o")))


if __name__ == "__main__":
    unittest.main()
