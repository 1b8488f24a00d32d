"""Names beyond ASCII through a, l and x: accents, Greek, CJK and emoji (a
surrogate pair in the archive's UTF-16) come back byte for byte; a name that
is not UTF-8 is refused with its path; a failure line holding such a path
prints as the same UTF-8."""

import os
import unittest

from tarnel_test import EXIT_FATAL, TempDirTestCase, make_tree, snapshot, tarnel
from unicode_tree import LISTED, TREE


def archive_names(run):
    """The names column of l's lines after the banner."""
    return [line[15:] for line in run.body]


class UnicodeNames(TempDirTestCase):
    def setUp(self):
        super().setUp()
        make_tree(self.tmp, TREE)

    def test_a_l_x_give_back_the_same_names(self):
        run = tarnel("a", "u.7z", "intl", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(run.body, ["Added 11 entries (27 bytes) to u.7z"])

        listed = tarnel("l", "u.7z", cwd=self.tmp)
        self.assertEqual(listed.status, 0, listed.lines)
        self.assertEqual(listed.body, LISTED)
        # Decoded strictly: the listing holds the very UTF-8 of the names.
        self.assertEqual(listed.stdout.decode("utf-8").splitlines()[2:], LISTED)

        out = self.path("out")
        extracted = tarnel("x", "u.7z", out, cwd=self.tmp)
        self.assertEqual(extracted.status, 0, extracted.lines)
        self.assertEqual(snapshot(out), {k: v for k, v in snapshot(self.tmp).items()
                                         if k.startswith("intl/")})
        on_disk = sorted(os.fsencode(os.path.join(root, name))[len(os.fsencode(out)) + 1:]
                         for root, dirs, files in os.walk(out) for name in dirs + files)
        self.assertEqual(on_disk, sorted(line[15:].rstrip("/").encode("utf-8") for line in LISTED))

    def test_single_non_ascii_file_and_directory_arguments(self):
        name = "intl/\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt"
        run = tarnel("a", "one.7z", name, cwd=self.tmp)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(archive_names(tarnel("l", "one.7z", cwd=self.tmp)), [name[5:]])
        run = tarnel("a", "sub.7z", "intl/\u76ee\u5f55", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(archive_names(tarnel("l", "sub.7z", cwd=self.tmp)),
                         ["\u76ee\u5f55/", "\u76ee\u5f55/\U00020000 ext-b.txt"])

    def test_name_that_is_not_utf8_is_refused_with_its_path(self):
        # Linux names are bytes; the host hands this one over as the firmware
        # would hand a name holding a lone surrogate.
        with open(self.path("intl", "na\u00efvet\u00e9", "caf\udce9"), "wb") as handle:
            handle.write(b"latin-1 name")
        run = tarnel("a", "bad.7z", "intl", cwd=self.tmp)
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.body, [])
        self.assertEqual(run.error_lines, ["Tarnel: file name holds a lone UTF-16 surrogate: "
                                           "intl/na\u00efvet\u00e9/caf\ufffd"])
        self.assertFalse(os.path.exists(self.path("bad.7z")))

    def test_failure_line_with_a_non_ascii_path_prints_the_same_utf8(self):
        run = tarnel("a", "out.7z", "ni\u00e9 \U0001F600", cwd=self.tmp)
        self.assertEqual(run.status, EXIT_FATAL)
        line = "Tarnel: cannot open ni\u00e9 \U0001F600: No such file or directory\n"
        self.assertEqual(run.stderr, line.encode("utf-8"))


if __name__ == "__main__":
    unittest.main()
