"""The command line as a process: banner, version, usage, self-test, exit
status; usage errors go to standard error."""

import os
import tempfile
import unittest

from tarnel_test import (BANNER, EXIT_COMMAND_LINE, EXIT_FATAL, NEEDS_PLAIN_BUILD, NEEDS_VALGRIND, TARNEL,
                         run_under_valgrind, tarnel)

USAGE = [
    "A 7z archiver for UEFI. Usage:",
    "  Tarnel a archive.7z input-file-or-directory...",
    "  Tarnel x archive.7z [output-directory] [names...]",
    "  Tarnel e archive.7z [output-directory] [names...]",
    "  Tarnel t archive.7z [names...]",
    "  Tarnel l archive.7z [names...]",
    "  Tarnel -t",
    "  Tarnel -v",
    "Switches, anywhere after the command:",
    "  -o{dir}   output directory of x and e",
    "  -aoa      replace existing files (the default)",
    "  -aos      skip existing files",
    "  -m0=lzma2 a: LZMA2 blocks coded on every core (-m0=lzma: one stream)",
    "  -mmt=N    a, x: N threads (on: one per processor, off: one)",
    "  -v{size}  a: volumes of size bytes, or k, m, g (NAME.001, .002, ...)",
    "  -mtm=off  a: store no modification times",
    "  -mtr=off  a: store no attributes",
    "  -slt      l: every field of each entry",
    "  -p{pw}    the password of an encrypted archive (-p alone: asked)",
    "  -mhe=on   a -p: encrypt the names too",
    "  -y        accepted; Tarnel asks only for a password",
    "  --        no switches after this",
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
        ("x",),
        ("t",),
        ("e", "-y"),
        ("l", "a.7z", "-oout"),
        ("list", "a"),
        ("-h", "x"),
        ("",),
    ]

    def test_other_shapes_print_usage_and_fail_without_failure_line(self):
        for args in self.SHAPES:
            with self.subTest(args=args):
                run = tarnel(*args)
                self.assertEqual(run.status, EXIT_COMMAND_LINE)
                self.assertEqual(run.stdout, ("\n".join(BANNER) + "\n").encode())
                self.assertEqual(run.error_lines, USAGE)
                self.assertIsNone(run.failure)

    def test_help_prints_the_usage_on_standard_output_and_succeeds(self):
        for args in (("-h",), ("--help",), ("x", "a.7z", "-h"), ("l", "--help")):
            with self.subTest(args=args):
                run = tarnel(*args)
                self.assertEqual(run.status, 0)
                self.assertEqual(run.lines, BANNER + USAGE)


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
                    self.assertEqual(run.status, EXIT_FATAL)
                    self.assertEqual(run.failure,
                                     f"cannot open archive {path}: No such file or directory")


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
                self.assertIn(done.returncode, (0, EXIT_COMMAND_LINE),
                              done.stderr.decode(errors="replace")[-4000:])
                self.assertNotIn(b"==", done.stderr)

    def test_codec_and_path_unit_tests_are_clean(self):
        unit_tests = os.path.join(os.environ["TARNEL_BUILD"], "tests", "unit_tests")
        done = self.valgrind(unit_tests, "--gtest_filter=Codec*:App*:Fs*")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-4000:])


if __name__ == "__main__":
    unittest.main()
