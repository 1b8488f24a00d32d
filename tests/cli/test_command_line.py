"""The command line as a process: banner, version, usage, self-test, exit
status; nothing ever goes to standard error (the helper checks it)."""

import os
import tempfile
import unittest

from tarnel_test import (BANNER, NEEDS_PLAIN_BUILD, NEEDS_VALGRIND, TARNEL, VERSION,
                         run_under_valgrind, tarnel)

USAGE = [
    "A 7z archiver for UEFI. Usage:",
    "  Tarnel a [-m0=lzma2] [-mmt=N] [-v{size}[k|m|g]] archive.7z input-file-or-directory",
    "  Tarnel x archive.7z [output-directory]",
    "  Tarnel l archive.7z",
    "  Tarnel -t",
    "  Tarnel -v",
]


class VersionTest(unittest.TestCase):
    def test_version_prints_exactly_the_banner(self):
        for option in ("-v", "--version"):
            with self.subTest(option=option):
                run = tarnel(option)
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stdout, ("\n".join(BANNER) + "\n").encode())


class UsageTest(unittest.TestCase):
    SHAPES = [
        (),
        ("-v", "x"),
        ("--version", "a", "b"),
        ("-t", "x"),
        ("-t", "a", "b"),
        ("X", "a", "b"),
        ("A", "a", "b"),
        ("L", "a"),
        ("a", "one"),
        ("a", "b", "c", "d"),
        ("x", "b", "c", "d", "e"),
        ("l", "a", "b"),
        ("list", "a"),
        ("",),
    ]

    def test_other_shapes_print_usage_and_fail_without_failure_line(self):
        for args in self.SHAPES:
            with self.subTest(args=args):
                run = tarnel(*args)
                self.assertEqual(run.status, 1)
                self.assertEqual(run.stdout, ("\n".join(BANNER + USAGE) + "\n").encode())
                self.assertIsNone(run.failure)


class SelfTestTest(unittest.TestCase):
    def test_self_test_passes(self):
        run = tarnel("-t")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.lines, BANNER + ["LZMA codec self-test: OK"])
        self.assertIsNone(run.failure)


class LongPathMessageTest(unittest.TestCase):
    def test_a_400_character_path_keeps_the_whole_path_and_its_status(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "d" * 200, "e" * 150, "archive.7z")
            path += "/" + "f" * (400 - len(path) - 1) if len(path) < 399 else ""
            self.assertGreaterEqual(len(path), 400)
            for args in (("l", path), ("x", path, tmp)):
                with self.subTest(command=args[0]):
                    run = tarnel(*args)
                    self.assertEqual(run.status, 1)
                    self.assertEqual(run.failure,
                                     f"cannot open archive {path}: not found (0x800000000000000e)")


@NEEDS_PLAIN_BUILD
@NEEDS_VALGRIND
class NothingLeftAllocatedTest(unittest.TestCase):
    def valgrind(self, *command):
        with tempfile.TemporaryDirectory() as tmp:
            return run_under_valgrind(command, tmp)

    def test_command_frame_paths_are_clean(self):
        for args in (("-v",), ("-t",), (), ("X", "a", "b")):
            with self.subTest(args=args):
                done = self.valgrind(TARNEL, *args)
                self.assertIn(done.returncode, (0, 1), done.stderr.decode(errors="replace")[-4000:])
                self.assertEqual(done.stderr, b"")

    def test_codec_and_path_unit_tests_are_clean(self):
        unit_tests = os.path.join(os.environ["TARNEL_BUILD"], "tests", "unit_tests")
        done = self.valgrind(unit_tests, "--gtest_filter=Codec*:App*:Fs*")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-4000:])


if __name__ == "__main__":
    unittest.main()
