"""Symbolic links met by a on Linux: followed as files and directories are;
a dangling one skipped with a warning (status 1, the archive written); a
directory link leading back into the walk refused, nothing written."""

import os
import unittest

from tarnel_test import EXIT_FATAL, EXIT_WARNING, TempDirTestCase, make_tree, tarnel


class LinksTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        make_tree(self.tmp, {"tree/a.txt": b"alpha", "tree/d/b.txt": b"bravo",
                             "outside/c.txt": b"charlie"})

    def link(self, target, relative):
        os.symlink(target, self.path(relative))

    def listed(self, archive):
        run = tarnel("l", archive, cwd=self.tmp)
        self.assertEqual(run.status, 0, run.error_lines)
        return [line.split()[-1] for line in run.body]

    def test_links_are_followed(self):
        self.link("a.txt", "tree/to-file")
        self.link("../outside", "tree/to-dir")
        run = tarnel("a", "t.7z", "tree", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.error_lines)
        self.assertEqual(self.listed("t.7z"), [
            "tree/", "tree/a.txt", "tree/d/", "tree/d/b.txt", "tree/to-dir/",
            "tree/to-dir/c.txt", "tree/to-file"])

    def test_dangling_links_are_skipped_with_a_warning(self):
        cases = [  # label, link made, inputs
            ("inside the tree", ("missing", "tree/d/dead"), ["tree"]),
            ("one of the inputs", ("missing", "dead"), ["tree", "dead"]),
            ("a link to a link that is gone", ("dead-too", "tree/chain"), ["tree"]),
        ]
        for label, (target, relative), inputs in cases:
            with self.subTest(label):
                self.link(target, relative)
                run = tarnel("a", "t.7z", *inputs, cwd=self.tmp)
                self.assertEqual(run.status, EXIT_WARNING, run.error_lines)
                self.assertEqual(run.error_lines,
                                 [f"WARNING: dangling symbolic link {relative}"])
                self.assertEqual(run.body[-1], "Added 4 entries (10 bytes) to t.7z")
                self.assertNotIn(os.path.basename(relative),
                                 [name.rsplit("/", 1)[-1] for name in self.listed("t.7z")])
                os.remove(self.path(relative))
                os.remove(self.path("t.7z"))

    def test_only_dangling_inputs_make_no_archive(self):
        self.link("missing", "dead")
        run = tarnel("a", "t.7z", "dead", cwd=self.tmp)
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.error_lines, ["WARNING: dangling symbolic link dead",
                                           "Tarnel: nothing to archive"])
        self.assertFalse(os.path.exists(self.path("t.7z")))

    def test_a_directory_link_back_into_the_walk_is_refused(self):
        for label, target in [("to the top", ".."), ("to itself", "."),
                              ("to the top by its full path", None)]:
            with self.subTest(label):
                self.link(target or self.path("tree"), "tree/d/loop")
                run = tarnel("a", "t.7z", "tree", cwd=self.tmp)
                self.assertEqual(run.status, EXIT_FATAL)
                self.assertRegex(run.failure,
                                 r"^directory link leads back into the walk: tree/d/loop is tree")
                self.assertFalse(os.path.exists(self.path("t.7z")))
                os.remove(self.path("tree/d/loop"))


if __name__ == "__main__":
    unittest.main()
