"""Archives written by tarnel a, one LZMA1 stream or LZMA2 blocks
(-m0=lzma2): 7zz tests them clean, and 7zz, bsdtar, py7zr and tarnel itself
(l and x) give back the very same trees, empty files and empty directories
included."""

import os
import re
import subprocess
import unittest

import py7zr

import header_form
from tarnel_test import (TempDirTestCase, make_tree, random_bytes, snapshot, sparse_bytes, tarnel,
                         text_bytes, throwaway_password)

# Each tree is made below src/ and archived by its top-level path.
TREES = {
    "mixed": ("docs", {
        "docs/": None,
        "docs/readme.txt": text_bytes(5000, 1),
        "docs/empty.txt": b"",
        "docs/bin/noise.bin": random_bytes(70000, 2),
        "docs/big/large.log": text_bytes(5 * 1024 * 1024 + 77, 3) + random_bytes(200000, 4),
        "docs/a/b/c/d/deep.txt": b"deep\n",
        "docs/a/b/also-empty": b"",
        "docs/blank/": None,
        "docs/blank/nested-blank/": None,
        **{f"docs/many/f{i:03}.txt": text_bytes(50 + i, 50 + i) for i in range(200)},
    }),
    "single-file": ("notes.txt", {"notes.txt": text_bytes(12345, 5)}),
    "single-empty-file": ("nothing.bin", {"nothing.bin": b""}),
    "only-directories": ("skeleton", {"skeleton/x/y/": None, "skeleton/z/": None}),
    "empty-files-only": ("hollow", {"hollow/a": b"", "hollow/b": b"", "hollow/sub/c": b""}),
    # The bench's shape: many small files in a few directories, where the
    # header is most of the archive unless it is packed.
    "small-files": ("small", {f"small/d{i // 250:02}/file{i:05}.txt": text_bytes(20 + i % 300, i)
                              for i in range(1500)}),
    # Past two LZMA2 blocks of 16 MiB, the last one a few bytes.
    "several-blocks": ("blocks", {"blocks/big.bin": sparse_bytes(32 * 1024 * 1024 + 5, 6),
                                  "blocks/noise.bin": random_bytes(90000, 7)}),
}


def run_quiet(*args, cwd=None):
    return subprocess.run(list(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=600)


class CreatedArchivesReadByPeers(TempDirTestCase):
    SWITCHES = ()
    PASSWORD = None  # set: a writes with -p, every reader is given it
    TREE_NAMES = tuple(TREES)
    READERS = ("7zz", "bsdtar", "py7zr", "tarnel")

    def build(self, name):
        top, files = TREES[name]
        source = self.path("src-" + name)
        os.makedirs(source)
        make_tree(source, files)
        archive = self.path(name + ".7z")
        run = tarnel("a", *self.SWITCHES, *self.password_switch(), archive,
                     os.path.join(source, top))
        self.assertEqual(run.status, 0, run.lines)
        return source, archive

    def password_switch(self):
        return [f"-p{self.PASSWORD}"] if self.PASSWORD is not None else []

    def extract_with(self, tool, archive, out):
        os.makedirs(out)
        if tool == "7zz":
            done = run_quiet("7zz", "x", "-bd", "-y", *self.password_switch(), "-o" + out,
                             archive)
            self.assertEqual(done.returncode, 0, done.stdout)
        elif tool == "bsdtar":
            done = run_quiet("bsdtar", "-xf", archive, "-C", out)
            self.assertEqual(done.returncode, 0, done.stdout)
        elif tool == "py7zr":
            with py7zr.SevenZipFile(archive, password=self.PASSWORD) as reader:
                self.assertIsNone(reader.testzip())
            with py7zr.SevenZipFile(archive, password=self.PASSWORD) as reader:
                reader.extractall(out)
        else:
            run = tarnel("x", *self.password_switch(), archive, out)
            self.assertEqual(run.status, 0, run.lines)

    def test_7zz_tests_every_archive_clean(self):
        for name in self.TREE_NAMES:
            with self.subTest(tree=name):
                _, archive = self.build(name)
                done = run_quiet("7zz", "t", "-bd", *self.password_switch(), archive)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertIn(b"Everything is Ok", done.stdout)
                self.assertNotIn(b"ERROR", done.stdout)

    def test_every_reader_extracts_the_same_tree(self):
        for name in self.TREE_NAMES:
            source, archive = self.build(name)
            for tool in self.READERS:
                with self.subTest(tree=name, tool=tool):
                    out = self.path(f"out-{name}-{tool}")
                    self.extract_with(tool, archive, out)
                    self.assertEqual(snapshot(out), snapshot(source))

    def test_tarnel_lists_every_entry_in_walk_order(self):
        source, archive = self.build("mixed")
        run = tarnel("l", *self.password_switch(), archive)
        self.assertEqual(run.status, 0, run.lines)
        expected = []
        pending = [os.path.join(source, "docs")]
        while pending:  # pre-order, children sorted, as the host walk returns them
            path = pending.pop()
            name = os.path.relpath(path, source)
            if os.path.isdir(path):
                expected.append(f"D {'-':>12} {name}/")
                pending.extend(os.path.join(path, child)
                               for child in sorted(os.listdir(path), reverse=True))
            else:
                expected.append(f"F {os.path.getsize(path):12} {name}")
        self.assertEqual(run.body, expected)

    def test_py7zr_sees_directories_and_sizes(self):
        _, archive = self.build("mixed")
        with py7zr.SevenZipFile(archive, password=self.PASSWORD) as reader:
            infos = {info.filename.rstrip("/"): info for info in reader.list()}
        self.assertTrue(infos["docs/blank"].is_directory)
        self.assertFalse(infos["docs/empty.txt"].is_directory)
        self.assertEqual(infos["docs/empty.txt"].uncompressed, 0)
        self.assertEqual(infos["docs/bin/noise.bin"].uncompressed, 70000)


class Lzma2BlocksReadByPeers(CreatedArchivesReadByPeers):
    SWITCHES = ("-m0=lzma2", "-mmt=3")

    def test_one_lzma2_folder(self):
        _, archive = self.build("several-blocks")
        done = run_quiet("7zz", "l", "-slt", archive)
        self.assertIn(b"Method = LZMA2:22", done.stdout)
        self.assertIn(b"Blocks = 1", done.stdout)


class PackedHeaderSeenBy7zz(TempDirTestCase):
    def test_headers_size_is_below_the_plain_header(self):
        top, files = TREES["small-files"]
        make_tree(self.tmp, files)
        for switches in ((), ("-m0=lzma2",)):
            with self.subTest(switches=switches):
                archive = self.path("small.7z")
                run = tarnel("a", *switches, archive, top, cwd=self.tmp)
                self.assertEqual(run.status, 0, run.lines)
                with open(archive, "rb") as handle:
                    data = handle.read()
                plain, data_end = header_form.plain_header(data)
                done = run_quiet("7zz", "l", "-slt", archive)
                found = re.search(rb"^Headers Size = (\d+)$", done.stdout, re.MULTILINE)
                self.assertIsNotNone(found, done.stdout)
                # 7zz counts the signature header, the packed header and its record.
                self.assertEqual(int(found.group(1)), 32 + len(data) - data_end)
                self.assertLess(len(data) - data_end, len(plain) // 4)
                os.remove(archive)


class EncryptedReadByPeers(CreatedArchivesReadByPeers):
    """a -p: the data encrypted, the names in the clear. bsdtar reads no 7zAES."""
    PASSWORD = throwaway_password("peers", " p\u00e4ss")
    TREE_NAMES = tuple(name for name in TREES if name != "several-blocks")
    READERS = ("7zz", "py7zr", "tarnel")

    def test_7zz_names_the_method_and_needs_the_password(self):
        _, archive = self.build("mixed")
        done = run_quiet("7zz", "l", "-slt", *self.password_switch(), archive)
        self.assertIn(b"7zAES:19", done.stdout)
        wrong = subprocess.run(["7zz", "t", "-bd", "-pwrong", archive], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        self.assertNotEqual(wrong.returncode, 0)
        self.assertIn(b"Wrong password", wrong.stdout)


class EncryptedHeadersReadByPeers(EncryptedReadByPeers):
    """a -p -mhe=on: the names encrypted too; nothing lists without the password."""
    SWITCHES = ("-m0=lzma2", "-mhe=on")

    def test_7zz_names_the_method_and_needs_the_password(self):
        super().test_7zz_names_the_method_and_needs_the_password()
        _, archive = self.build("single-file")
        listing = subprocess.run(["7zz", "l", "-bd", "-pwrong", archive],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=600)
        self.assertNotEqual(listing.returncode, 0)
        self.assertNotIn(b"notes.txt", listing.stdout)


if __name__ == "__main__":
    unittest.main()
