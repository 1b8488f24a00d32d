"""The a command as a process: the line it prints, the file it writes (the
signature header's sizes and CRCs), reproducibility, and every refusal,
which prints the failure line and leaves an existing archive as it was."""

import os
import struct
import subprocess
import unittest
import zlib

import header_form
from header_form import ENCODED_HEADER, PLAIN_HEADER
from tarnel_test import EXIT_FATAL, TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes

SIGNATURE = bytes([0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04])
LIMIT = 134217728


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


class CreateTestCase(TempDirTestCase):
    def assert_sound_archive(self, path):
        """Signature, both CRCs, a file size of exactly 32 + P + H, and a
        plain header or one packed right before its record."""
        data = read(path)
        self.assertEqual(data[:8], SIGNATURE)
        start_crc, packed, header = struct.unpack_from("<IQQ", data, 8)
        self.assertEqual(start_crc, zlib.crc32(data[12:32]))
        self.assertEqual(len(data), 32 + packed + header)
        self.assertEqual(struct.unpack_from("<I", data, 28)[0], zlib.crc32(data[32 + packed:]))
        self.assertIn(data[32 + packed], (PLAIN_HEADER, ENCODED_HEADER))
        header_form.plain_header(data)  # the packed one lies right before its record
        return packed, header

    def sample_tree(self):
        root = self.path("docs")
        make_tree(root, {
            "a.txt": b"abc",
            "empty.txt": b"",
            "blank/": None,
            "sub/text.log": text_bytes(20000, 1),
            "sub/noise.bin": random_bytes(3000, 2),
        })
        return root


class CreateOutputTest(CreateTestCase):
    def test_tree_prints_every_entry_and_the_unpacked_bytes(self):
        archive = self.path("out.7z")
        run = tarnel("a", archive, self.sample_tree())
        self.assertEqual(run.status, 0)
        self.assertEqual(run.body, [f"Added 7 entries (23003 bytes) to {archive}"])
        self.assert_sound_archive(archive)

    def test_single_file_counts_one_and_the_word_stays_plural(self):
        make_tree(self.tmp, {"a.txt": b"abc"})
        run = tarnel("a", "one.7z", "a.txt", cwd=self.tmp)
        self.assertEqual(run.status, 0)
        self.assertEqual(run.body, ["Added 1 entry (3 bytes) to one.7z"])
        self.assert_sound_archive(self.path("one.7z"))

    def test_archive_path_is_printed_as_typed(self):
        self.sample_tree()
        run = tarnel("a", ".//out.7z", "docs\\", cwd=self.tmp)
        self.assertEqual(run.body, ["Added 7 entries (23003 bytes) to .//out.7z"])
        self.assert_sound_archive(self.path("out.7z"))

    def test_only_directories_report_zero_bytes(self):
        make_tree(self.tmp, {"tree/a/b/": None, "tree/c/": None})
        run = tarnel("a", "dirs.7z", "tree", cwd=self.tmp)
        self.assertEqual(run.body, ["Added 4 entries (0 bytes) to dirs.7z"])
        packed, _ = self.assert_sound_archive(self.path("dirs.7z"))
        self.assertGreater(packed, 0)

    def test_same_input_gives_the_same_bytes(self):
        root = self.sample_tree()
        tarnel("a", self.path("one.7z"), root)
        tarnel("a", self.path("two.7z"), root)
        self.assertEqual(read(self.path("one.7z")), read(self.path("two.7z")))

    def test_trailing_separators_give_the_same_archive(self):
        self.sample_tree()
        tarnel("a", "plain.7z", "docs", cwd=self.tmp)
        for typed in ("docs/", "docs\\", "docs\\\\//"):
            with self.subTest(typed=typed):
                run = tarnel("a", "sep.7z", typed, cwd=self.tmp)
                self.assertEqual(run.status, 0)
                self.assertEqual(read(self.path("sep.7z")), read(self.path("plain.7z")))

    def test_existing_archive_is_replaced_by_a_shorter_one(self):
        make_tree(self.tmp, {"small.txt": b"x"})
        with open(self.path("out.7z"), "wb") as handle:
            handle.write(b"\xAA" * 100000)
        run = tarnel("a", "out.7z", "small.txt", cwd=self.tmp)
        self.assertEqual(run.status, 0)
        self.assert_sound_archive(self.path("out.7z"))

    def test_archive_left_inside_the_tree_is_replaced_not_packed(self):
        root = self.sample_tree()
        tarnel("a", "-mtm=off", self.path("reference.7z"), root)
        with open(os.path.join(root, "out.7z"), "wb") as handle:
            handle.write(b"an earlier archive")
        inside = root + "\\out.7z"  # spelled as the walk builds the child's path
        run = tarnel("a", "-mtm=off", inside, root)
        self.assertEqual(run.status, 0)
        self.assertEqual(run.body, [f"Added 7 entries (23003 bytes) to {inside}"])
        self.assertEqual(read(os.path.join(root, "out.7z")), read(self.path("reference.7z")))

    def test_more_than_128_mib_of_file_data_is_archived(self):
        # The files are read as the encoder goes: nothing bounds their total.
        make_tree(self.tmp, {"big/head": b"0123456789", "big/tail": b""})
        os.truncate(self.path("big", "tail"), LIMIT)
        run = tarnel("a", "big.7z", "big", cwd=self.tmp)
        self.assertEqual(run.status, 0)
        self.assertEqual(run.body, [f"Added 3 entries ({LIMIT + 10} bytes) to big.7z"])
        self.assert_sound_archive(self.path("big.7z"))


class CreateRefusalTest(CreateTestCase):
    PREVIOUS = b"previous archive contents"

    def setUp(self):
        super().setUp()
        make_tree(self.tmp, {"tree/a": b"1", "wide/caf\udce9": b"2", "full/": None})
        for i in range(4096):
            open(self.path("full", f"f{i:04}"), "wb").close()
        with open(self.path("old.7z"), "wb") as handle:
            handle.write(self.PREVIOUS)

    def assert_refused(self, input_path, message, archive="old.7z"):
        run = tarnel("a", archive, input_path, cwd=self.tmp)
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.failure, message)
        self.assertEqual(run.body, [])  # nothing but the failure line
        self.assertEqual(read(self.path("old.7z")), self.PREVIOUS)

    def test_refusals_print_their_message_and_leave_the_archive_untouched(self):
        cases = [
            ("", "cannot archive a volume root"),
            ("/", "cannot archive a volume root"),
            ("\\", "cannot archive a volume root"),
            ("/\\//", "cannot archive a volume root"),
            ("missing", "cannot open missing: No such file or directory"),
            ("wide", "file name holds a lone UTF-16 surrogate: wide/caf\ufffd"),
            ("old.7z", "input path is the archive path"),
        ]
        for input_path, message in cases:
            with self.subTest(input_path=input_path):
                self.assert_refused(input_path, message)

    def test_more_entries_than_the_old_bound_of_4096_are_archived(self):
        run = tarnel("a", "full.7z", "full", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.lines)
        listing = tarnel("l", self.path("full.7z"))
        self.assertEqual(len(listing.body), 4097)

    def test_archive_path_that_cannot_be_written_fails_before_the_input_is_read(self):
        # The input is missing too: the archive's own path is what fails first.
        long_name = "n" * 300 + ".7z"
        cases = [("nowhere/out.7z", "cannot write nowhere/out.7z: No such file or directory"),
                 (long_name, f"cannot write {long_name}: invalid name or parameter"),
                 (".", "output path is a directory: ."),
                 ("tree", "output path is a directory: tree")]
        for archive, message in cases:
            with self.subTest(archive=archive[:20]):
                run = tarnel("a", archive, "no-such-input", cwd=self.tmp)
                self.assertEqual(run.status, EXIT_FATAL)
                self.assertTrue(run.failure.startswith(message[:150]), run.failure)
                self.assertEqual(run.body, [])
        self.assertFalse(os.path.exists(self.path("nowhere")))
        self.assertEqual(os.listdir(self.path("tree")), ["a"])
        self.assertEqual(read(self.path("old.7z")), self.PREVIOUS)


class ChangedInputTest(CreateTestCase):
    """A file whose size differs between the walk and the read: tarnel-faults
    makes the walk see it one byte larger or smaller (TARNEL_SIZE_SHIFT)."""

    PREVIOUS = b"previous archive contents"

    def test_a_file_that_grew_or_shrank_fails_and_the_old_archive_stays(self):
        make_tree(self.tmp, {"tree/a.txt": text_bytes(300000, 1), "tree/b/c.bin": random_bytes(9, 2),
                             "tree/z.txt": b"last"})
        for name, shift in [("a.txt", "-1"), ("a.txt", "+1"), ("c.bin", "-8"), ("z.txt", "+1")]:
            with self.subTest(name=name, shift=shift):
                with open(self.path("old.7z"), "wb") as handle:
                    handle.write(self.PREVIOUS)
                done = subprocess.run([os.environ["TARNEL_FAULTS"], "a", "old.7z", "tree"],
                                      cwd=self.tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env={**os.environ, "TARNEL_SIZE_SHIFT": f"{name}:{shift}"},
                                      timeout=600)
                path = {"a.txt": "tree/a.txt", "c.bin": "tree/b/c.bin", "z.txt": "tree/z.txt"}[name]
                self.assertEqual(done.returncode, EXIT_FATAL)
                self.assertEqual(done.stderr.decode(),
                                 f"Tarnel: input file changed while reading: {path}\n")
                self.assertEqual(read(self.path("old.7z")), self.PREVIOUS)
                self.assertEqual(sorted(os.listdir(self.tmp)), ["old.7z", "tree"])


if __name__ == "__main__":
    unittest.main()
