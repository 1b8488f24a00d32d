"""x of many new files keeps several open until they are flushed together:
under a low open-file limit it keeps fewer, and every file still arrives."""

import os
import resource
import subprocess
import unittest

from tarnel_test import TARNEL, TempDirTestCase, make_tree, snapshot, tarnel


def limited(count):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))
    return set_limit


class OpenFileLimit(TempDirTestCase):
    def test_x_of_many_files_under_a_low_open_file_limit(self):
        # More files than the limit, over a few directories.
        tree = {f"tree/d{i % 5}/f{i:04}.txt": str(i).encode() * 7 for i in range(700)}
        make_tree(self.tmp, tree)
        self.assertEqual(tarnel("a", "many.7z", "tree", cwd=self.tmp).status, 0)
        for limit in (24, 128):
            with self.subTest(limit=limit):
                out = self.path(f"out{limit}")
                run = subprocess.run([TARNEL, "x", "many.7z", out], cwd=self.tmp,
                                     preexec_fn=limited(limit), capture_output=True, timeout=300)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertEqual(snapshot(os.path.join(out, "tree")),
                                 snapshot(self.path("tree")))


if __name__ == "__main__":
    unittest.main()
