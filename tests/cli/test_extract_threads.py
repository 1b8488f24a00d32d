"""x and t of archives of LZMA2 blocks: decoding them at once (the default)
gives what -mmt=1 gives: the same lines, files, status and failure, for a's
blocks, 7zz's multi-threaded ones and a damaged block in the middle."""

import os
import shutil
import subprocess
import unittest

from tarnel_test import TempDirTestCase, make_tree, random_bytes, snapshot, tarnel, text_bytes

MIB = 1024 * 1024


def without_figures(failure):
    """A chunk's failure names how far into it the failing piece had come,
    which depends on where the pieces fall; the rest is the same."""
    return failure.split(" (in=")[0] if failure else failure


class ExtractThreadsTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        text = text_bytes(MIB, 3)
        # 36 MiB: three blocks of a's 16 MiB, many of 7zz's 1 MiB.
        files = {"f%02d.log" % i: text[i * 1000:] + random_bytes(4000, i) + text[:i * 1000]
                 for i in range(36)}
        self.tree = self.path("tree")
        make_tree(self.tree, files)
        self.archives = {"tarnel": self.path("tarnel.7z"), "7zz": self.path("7zz.7z")}
        self.assertEqual(tarnel("a", "-m0=lzma2", self.archives["tarnel"], self.tree).status, 0)
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-mmt=4", "-m0=lzma2:d=256k", "-mhc=on",
                        self.archives["7zz"], "tree"], cwd=self.tmp, check=True,
                       stdout=subprocess.DEVNULL)

    def extract(self, archive, threads):
        # One output directory, so that the lines name the same paths.
        out = self.path("out")
        run = tarnel("x", archive, "-o" + out, *(["-mmt=1"] if threads == 1 else []))
        files = snapshot(out)
        shutil.rmtree(out, True)
        return run, files

    def expect_same(self, archive):
        alone, alone_files = self.extract(archive, 1)
        at_once, at_once_files = self.extract(archive, 0)
        self.assertEqual(at_once.status, alone.status)
        self.assertEqual(at_once.lines, alone.lines)
        self.assertEqual(without_figures(at_once.failure), without_figures(alone.failure))
        self.assertEqual(sorted(at_once_files), sorted(alone_files))
        self.assertTrue(at_once_files == alone_files)
        tested = [tarnel("t", archive, *switch) for switch in ([], ["-mmt=1"])]
        self.assertEqual(tested[0].lines, tested[1].lines)
        self.assertEqual(without_figures(tested[0].failure), without_figures(tested[1].failure))
        return alone, alone_files

    def test_blocks_decoded_at_once_as_one_at_a_time(self):
        for name, archive in self.archives.items():
            with self.subTest(name):
                run, files = self.expect_same(archive)
                self.assertEqual(run.status, 0, run.failure)
                self.assertTrue(files == {"tree/": "dir", **{os.path.join("tree", k): v
                                                             for k, v in snapshot(self.tree).items()}})

    def test_damaged_block_in_the_middle_fails_as_one_at_a_time(self):
        for name, archive in self.archives.items():
            with self.subTest(name):
                with open(archive, "r+b") as handle:
                    size = os.path.getsize(archive)
                    handle.seek(size // 2)
                    byte = handle.read(1)
                    handle.seek(size // 2)
                    handle.write(bytes([byte[0] ^ 0x55]))
                run, files = self.expect_same(archive)
                self.assertNotEqual(run.status, 0)
                self.assertTrue(0 < len(files) < 36, len(files))


if __name__ == "__main__":
    unittest.main()
