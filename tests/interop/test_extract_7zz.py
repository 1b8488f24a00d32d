"""Archives written by 7zz extract with tarnel to the very same trees."""

import os
import re
import subprocess
import unittest

from tarnel_test import TempDirTestCase, make_tree, random_bytes, snapshot, tarnel, text_bytes

DIRECTORY_LINE = re.compile(r"^Directory (.+)$")
FILE_LINE = re.compile(r"^Extracted (.+) \((\d+) bytes\)$")

# Nested directories, many files, text and binary, one file larger than the
# 4 MiB dictionary; no empty files (7z marks those in a way tarnel refuses).
TREE = {
    "tree/": None,
    "tree/readme.txt": text_bytes(5000, 1),
    "tree/bin/blob.bin": random_bytes(70000, 2),
    "tree/big/large.log": text_bytes(5 * 1024 * 1024 + 123, 3) + random_bytes(300000, 4),
    "tree/a/b/c/d/deep.txt": b"deep\n",
    "tree/empty-dir/": None,
    **{f"tree/many/f{i:03}.txt": text_bytes(100 + i, 100 + i) for i in range(150)},
}

VARIANTS = {
    "lzma1-plain": ["-m0=lzma", "-mhc=off"],
    "lzma1-encoded": ["-m0=lzma", "-mhc=on"],
    "lzma2-plain": ["-m0=lzma2", "-mhc=off"],
    "lzma2-encoded": ["-m0=lzma2", "-mhc=on"],
    "lzma2-no-times": ["-m0=lzma2", "-mtm=off"],
    "lzma2-small-dict": ["-m0=lzma2:d=64k", "-mhc=on"],
}


class ExtractPeerArchives(TempDirTestCase):
    def make_source(self):
        source = self.path("src")
        os.makedirs(source)
        make_tree(source, TREE)
        return source

    def test_every_variant_extracts_identically(self):
        source = self.make_source()
        for name, switches in VARIANTS.items():
            with self.subTest(variant=name):
                archive = self.path(f"{name}.7z")
                subprocess.run(["7zz", "a", "-t7z", "-bd", "-mmt=1", *switches, archive, "tree"],
                               cwd=source, check=True, stdout=subprocess.DEVNULL)
                out = self.path(f"out-{name}")
                run = tarnel("x", archive, out)
                self.assertEqual(run.status, 0, run.lines)
                self.assertEqual(snapshot(out), snapshot(source))
                self.check_lines(run.body, out, source)

    def check_lines(self, lines, out, source):
        """One line per entry, in the formats of the command, with true sizes."""
        self.assertEqual(len(lines), len(snapshot(source)))
        for line in lines:
            directory = DIRECTORY_LINE.match(line)
            extracted = FILE_LINE.match(line)
            self.assertTrue(directory or extracted, line)
            path = (directory or extracted).group(1)
            self.assertTrue(path.startswith(out + "/"), path)
            if directory:
                self.assertTrue(os.path.isdir(path), path)
            else:
                self.assertEqual(os.path.getsize(path), int(extracted.group(2)))

    def test_default_output_directory_is_the_current_one(self):
        source = self.make_source()
        archive = self.path("t.7z")
        subprocess.run(["7zz", "a", "-bd", "-mmt=1", archive, "tree/readme.txt"], cwd=source,
                       check=True, stdout=subprocess.DEVNULL)
        work = self.path("work")
        os.makedirs(work)
        run = tarnel("x", archive, cwd=work)
        self.assertEqual(run.status, 0, run.lines)
        size = len(TREE["tree/readme.txt"])
        self.assertEqual(run.body, [f"Extracted ./tree/readme.txt ({size} bytes)"])
        with open(os.path.join(work, "tree", "readme.txt"), "rb") as handle:
            self.assertEqual(handle.read(), TREE["tree/readme.txt"])

    def test_empty_file_marked_by_the_peer_extracts_as_an_empty_file(self):
        source = self.path("src")
        make_tree(source, {"t/a.txt": b"abc", "t/empty": b""})
        archive = self.path("t.7z")
        subprocess.run(["7zz", "a", "-bd", "-mmt=1", archive, "t"], cwd=source, check=True,
                       stdout=subprocess.DEVNULL)
        out = self.path("out")
        run = tarnel("x", archive, out)
        self.assertEqual(run.status, 0, run.lines)
        self.assertIn(f"Extracted {out}/t/empty (0 bytes)", run.body)
        self.assertEqual(os.path.getsize(os.path.join(out, "t", "empty")), 0)


if __name__ == "__main__":
    unittest.main()
