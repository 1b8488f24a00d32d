"""The command forms beside the first ones: t, chosen entries, e, switches
anywhere, several inputs, and each refusal with nothing written."""

import binascii
import os
import unittest

import header_form
from tarnel_test import (EXIT_COMMAND_LINE, EXIT_FATAL, TempDirTestCase, make_tree, snapshot,
                         tarnel)

TREE = {
    "in/a.txt": b"alpha",
    "in/sub/b.txt": b"bravo!",
    "in/sub/c.bin": b"\x00" * 300,
    "in/sub/deep/D.TXT": b"delta",
    "in/empty/": None,
    "other/z.txt": b"zulu",
}


class CommandFormsTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        make_tree(self.tmp, TREE)
        run = tarnel("a", "t.7z", "in", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.error_lines)

    def run_in(self, *args):
        return tarnel(*args, cwd=self.tmp)

    def files_under(self, top):
        return sorted(os.path.relpath(os.path.join(d, f), self.path(top))
                      for d, _, files in os.walk(self.path(top)) for f in files)

    def test_test_command_checks_everything_and_writes_nothing(self):
        before = snapshot(self.tmp)
        run = self.run_in("t", "t.7z")
        self.assertEqual(run.status, 0, run.error_lines)
        self.assertEqual(sorted(l for l in run.body if l.startswith("Tested ")), sorted([
            "Tested in/a.txt (5 bytes)", "Tested in/sub/b.txt (6 bytes)",
            "Tested in/sub/c.bin (300 bytes)", "Tested in/sub/deep/D.TXT (5 bytes)"]))
        self.assertEqual(run.body[-1], "Everything is Ok: 4 files, 4 directories, 316 bytes")
        self.assertEqual(snapshot(self.tmp), before)

    def test_test_command_fails_at_a_bad_crc(self):
        with open(self.path("t.7z"), "rb") as handle:
            data = handle.read()
        # Flip a bit of the file's stored CRC in the plain header, then seal it again.
        header = bytearray(header_form.plain_header(data)[0])
        crc = binascii.crc32(b"delta").to_bytes(4, "little")
        at = header.rfind(crc)
        self.assertGreater(at, 0)
        header[at] ^= 1
        data = header_form.with_plain_header(data, bytes(header))
        with open(self.path("bad.7z"), "wb") as handle:
            handle.write(data)
        run = self.run_in("t", "bad.7z")
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.failure, "file CRC mismatch: in/sub/deep/D.TXT")

    def test_chosen_entries(self):
        cases = [
            # (command line after "x t.7z out", files extracted under out)
            (("in/a.txt",), ["in/a.txt"]),
            (("in/sub",), ["in/sub/b.txt", "in/sub/c.bin", "in/sub/deep/D.TXT"]),
            (("in/sub/",), ["in/sub/b.txt", "in/sub/c.bin", "in/sub/deep/D.TXT"]),
            (("in/*.txt",), ["in/a.txt"]),
            (("in/sub/?.txt", "in/a.txt"), ["in/a.txt", "in/sub/b.txt"]),
            (("*/sub/deep",), ["in/sub/deep/D.TXT"]),
            (("in/s*",), ["in/sub/b.txt", "in/sub/c.bin", "in/sub/deep/D.TXT"]),
        ]
        for names, expected in cases:
            with self.subTest(names=names):
                out = f"out{len(os.listdir(self.tmp))}"
                run = self.run_in("x", "t.7z", out, *names)
                self.assertEqual(run.status, 0, run.error_lines)
                self.assertEqual(self.files_under(out), expected)

    def test_chosen_entries_list_and_test(self):
        run = self.run_in("l", "t.7z", "in/sub/deep")
        self.assertEqual(run.body, ["D            - in/sub/deep/", "F            5 in/sub/deep/D.TXT"])
        run = self.run_in("t", "t.7z", "in/sub/c.bin")
        self.assertEqual(run.body, ["Tested in/sub/c.bin (300 bytes)",
                                    "Everything is Ok: 1 file, 0 directories, 300 bytes"])

    def test_name_that_matches_nothing_fails_before_writing(self):
        # Case matters on Linux.
        for command in (("x", "t.7z", "out", "in/a.txt", "in/A.TXT"), ("l", "t.7z", "nope"),
                        ("t", "t.7z", "in/sub/x*"), ("e", "t.7z", "out", "in/*/x")):
            with self.subTest(command=command):
                run = self.run_in(*command)
                self.assertEqual(run.status, EXIT_FATAL)
                self.assertTrue(run.failure.startswith("no entry matches "), run.failure)
                self.assertFalse(os.path.exists(self.path("out")))

    def test_flat_extraction(self):
        run = self.run_in("e", "t.7z", "flat")
        self.assertEqual(run.status, 0, run.error_lines)
        self.assertEqual(self.files_under("flat"), ["D.TXT", "a.txt", "b.txt", "c.bin"])
        self.assertEqual(sorted(os.listdir(self.path("flat"))), ["D.TXT", "a.txt", "b.txt", "c.bin"])
        run = self.run_in("e", "t.7z", "-oflat2", "in/sub/deep")
        self.assertEqual(self.files_under("flat2"), ["D.TXT"])

    def test_flat_names_that_collide_are_refused_before_writing(self):
        make_tree(self.tmp, {"two/x/a.txt": b"1", "two/y/A.txt": b"2", "two/y/b": b"3"})
        self.assertEqual(self.run_in("a", "two.7z", "two").status, 0)
        run = self.run_in("e", "two.7z", "flat")
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.failure, "archive member A.txt collides with a.txt")
        self.assertFalse(os.path.exists(self.path("flat")))
        # x keeps them apart.
        self.assertEqual(self.run_in("x", "two.7z", "tree").status, 0)

    def test_switches_anywhere(self):
        run = self.run_in("x", "-y", "t.7z", "-oout2", "in/a.txt")
        self.assertEqual(run.status, 0, run.error_lines)
        self.assertEqual(run.body, ["Extracted out2/in/a.txt (5 bytes)"])
        self.assertFalse(os.path.exists(self.path("-oout2")))
        # -aos keeps what is there, -aoa (the default) replaces it.
        with open(self.path("out2", "in", "a.txt"), "wb") as handle:
            handle.write(b"mine")
        run = self.run_in("x", "t.7z", "-aos", "-oout2", "in/a.txt", "in/sub/b.txt")
        self.assertEqual(run.status, 0, run.error_lines)
        self.assertEqual(run.body, ["Skipped existing out2/in/a.txt",
                                    "Extracted out2/in/sub/b.txt (6 bytes)"])
        with open(self.path("out2", "in", "a.txt"), "rb") as handle:
            self.assertEqual(handle.read(), b"mine")
        run = self.run_in("x", "t.7z", "-aoa", "-oout2", "in/a.txt")
        with open(self.path("out2", "in", "a.txt"), "rb") as handle:
            self.assertEqual(handle.read(), b"alpha")
        # After "--" a word that starts with '-' is a path.
        make_tree(self.tmp, {"-dash/f": b"x"})
        run = self.run_in("a", "--", "-d.7z", "-dash")
        self.assertEqual(run.status, 0, run.error_lines)
        self.assertEqual(self.run_in("l", "--", "-d.7z").body,
                         ["D            - -dash/", "F            1 -dash/f"])

    def test_unknown_switches_are_refused_and_create_nothing(self):
        before = snapshot(self.tmp)
        for command in (("x", "t.7z", "-q"), ("a", "new.7z", "in", "-mx9"),
                        ("e", "-r", "t.7z", "out"), ("t", "t.7z", "-aou")):
            with self.subTest(command=command):
                run = self.run_in(*command)
                self.assertEqual(run.status, EXIT_COMMAND_LINE)
                switch = next(word for word in command[1:] if word.startswith("-"))
                self.assertEqual(run.failure, f"unknown switch {switch}")
                self.assertEqual(run.error_lines[0], "A 7z archiver for UEFI. Usage:")
                self.assertEqual(snapshot(self.tmp), before)

    def test_several_inputs(self):
        run = self.run_in("a", "two.7z", "in/sub", "other", "in/a.txt")
        self.assertEqual(run.status, 0, run.error_lines)
        names = [line.split()[-1] for line in self.run_in("l", "two.7z").body]
        self.assertEqual(sorted(names), sorted([
            "sub/", "sub/b.txt", "sub/c.bin", "sub/deep/", "sub/deep/D.TXT",
            "other/", "other/z.txt", "a.txt"]))

    def test_inputs_with_one_root_name_are_refused_before_writing(self):
        make_tree(self.tmp, {"b/a.txt": b"other a"})
        before = snapshot(self.tmp)
        run = self.run_in("a", "two.7z", "in/a.txt", "b/a.txt")
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.failure, "inputs in/a.txt and b/a.txt would both be stored as a.txt")
        self.assertEqual(snapshot(self.tmp), before)

    def test_one_entry_is_singular(self):
        run = self.run_in("a", "one.7z", "in/a.txt")
        self.assertEqual(run.body, ["Added 1 entry (5 bytes) to one.7z"])


if __name__ == "__main__":
    unittest.main()
