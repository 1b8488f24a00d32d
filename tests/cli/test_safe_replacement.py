"""What a and x leave behind on the host: the archive left out of its own
input under every spelling, names that extraction always takes, directories
never replaced by files, no temporary file after any end, Ctrl-C (SIGINT)
that stops a command and changes nothing, and the progress line, which
only a terminal sees."""

import os
import pty
import shutil
import signal
import subprocess
import time
import unittest

from tarnel_test import (EXIT_INTERRUPTED, TARNEL, TempDirTestCase, make_tree, random_bytes,
                         read_terminal, snapshot, tarnel)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def terminal_lines(output):
    """The lines a terminal shows for output: a carriage return takes the
    cursor back to the start of the line, and later text overwrites."""
    shown = []
    for line in output.decode(errors="replace").split("\n"):
        cells, column = [], 0
        for character in line:
            if character == "\r":
                column = 0
                continue
            if column < len(cells):
                cells[column] = character
            else:
                cells.append(character)
            column += 1
        shown.append("".join(cells).rstrip())
    return [line for line in shown if line]


def listing_names(run):
    """The names of l's lines: kind, a 12-character size field, name."""
    return [line[15:] for line in run.body]


class ArchiveOutOfItsOwnInput(TempDirTestCase):
    def test_no_spelling_packs_the_old_archive_into_the_new(self):
        make_tree(self.tmp, {"tree/a.txt": b"a", "tree/sub/b.txt": b"bb"})
        cases = [("tree/self.7z", "tree", None),
                 ("tree\\self.7z", "tree/", None),
                 ("./tree/../tree/self.7z", "tree", None),
                 ("self.7z", ".", "tree/sub"),
                 ("../../tree/self.7z", "..", "tree/sub")]
        for archive, input_path, cwd in cases:
            with self.subTest(archive=archive, cwd=cwd):
                where = self.path(cwd) if cwd else self.tmp
                for _ in range(2):  # the second run finds the first one's archive
                    run = tarnel("a", archive, input_path, cwd=where)
                    self.assertEqual(run.status, 0, run.lines)
                listed = tarnel("l", archive, cwd=where)
                self.assertFalse(any("self.7z" in name for name in listing_names(listed)),
                                 listed.lines)
                self.assertFalse(any(".tarnel" in name for name in os.listdir(where)))
                os.remove(os.path.join(where, archive.replace("\\", "/")))

    def test_names_of_dot_dot_and_dot_are_those_of_the_children(self):
        make_tree(self.tmp, {"top/f01.bin": b"1", "top/sub/f02.bin": b"22", "top/sub/in/": None})
        sub = self.path("top", "sub", "in")
        for input_path, expected in (("..", ["f02.bin", "in/"]),
                                     ("../..", ["f01.bin", "sub/", "sub/f02.bin", "sub/in/"]),
                                     (".", None)):
            with self.subTest(input_path=input_path):
                run = tarnel("a", self.path("d.7z"), input_path, cwd=sub)
                if expected is None:
                    # An empty directory holds nothing to store.
                    self.assertEqual(run.failure, "nothing to archive in .")
                    continue
                self.assertEqual(run.status, 0, run.lines)
                self.assertEqual(listing_names(tarnel("l", self.path("d.7z"))), expected)
                out = self.path("out-" + str(len(expected)))
                self.assertEqual(tarnel("x", self.path("d.7z"), out).status, 0)

    def test_name_that_extraction_refuses_is_never_stored(self):
        make_tree(self.tmp, {"t/ok": b"1", "t/a:b": b"2"})
        run = tarnel("a", "t.7z", "t", cwd=self.tmp)
        self.assertEqual(run.failure, "unsafe archive member path: t/a:b "
                         "(the firmware takes a name with ':' for a volume)")
        make_tree(self.tmp, {"u/Name": b"1", "u/NAME": b"2"})
        run = tarnel("a", "u.7z", "u", cwd=self.tmp)
        self.assertEqual(run.failure, "archive member u/Name collides with u/NAME")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["t", "u"])


class DirectoriesSurvive(TempDirTestCase):
    def test_archive_path_that_is_an_empty_directory_stays_a_directory(self):
        make_tree(self.tmp, {"tree/a": b"1", "emptydir/": None})
        run = tarnel("a", "emptydir", "tree", cwd=self.tmp)
        self.assertEqual(run.failure, "output path is a directory: emptydir")
        self.assertTrue(os.path.isdir(self.path("emptydir")))
        self.assertEqual(os.listdir(self.path("emptydir")), [])


class InterruptTest(TempDirTestCase):
    def start(self, args, **kwargs):
        return subprocess.Popen([TARNEL, *args], cwd=self.tmp, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **kwargs)

    def wait_until_compressing(self, process, seconds):
        # The walk reads the input first; by then the encoder is at work.
        time.sleep(seconds)
        self.assertIsNone(process.poll(), "finished before the interrupt")

    def test_sigint_during_a_stops_with_status_1_and_changes_nothing(self):
        make_tree(self.tmp, {"big/r.bin": random_bytes(24 << 20, 7)})
        with open(self.path("old.7z"), "wb") as handle:
            handle.write(b"the old archive")
        before = snapshot(self.tmp)
        process = self.start(["a", "old.7z", "big"])
        self.wait_until_compressing(process, 1.5)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, EXIT_INTERRUPTED, out)
        self.assertEqual(err, b"Tarnel: interrupted\n")
        self.assertEqual(snapshot(self.tmp), before)

    def test_sigint_during_x_stops_before_the_next_file(self):
        make_tree(self.tmp, {f"many/f{i:03}": random_bytes(200000, i) for i in range(150)})
        self.assertEqual(tarnel("a", "many.7z", "many", cwd=self.tmp).status, 0)
        # Slow the writing down to give the signal a place: each file is
        # written from a pipe-backed stdout that nobody reads yet.
        process = self.start(["x", "many.7z", "out"])
        time.sleep(0.3)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        if process.returncode == 0:
            self.skipTest("extraction ended before the signal came")
        self.assertEqual(process.returncode, EXIT_INTERRUPTED, out)
        self.assertEqual(err, b"Tarnel: interrupted\n")
        self.assertFalse(any(".tarnel" in name for _, _, files in os.walk(self.path("out"))
                             for name in files))


class ProgressLine(TempDirTestCase):
    def test_progress_goes_to_a_terminal_and_never_into_redirected_output(self):
        make_tree(self.tmp, {"big/r.bin": random_bytes(12 << 20, 9)})
        piped = tarnel("a", "piped.7z", "big", cwd=self.tmp)  # asserts an empty stderr
        self.assertEqual(piped.body, [f"Added 2 entries ({12 << 20} bytes) to piped.7z"])
        controller, terminal = pty.openpty()
        process = subprocess.Popen([TARNEL, "a", "tty.7z", "big"], cwd=self.tmp,
                                   stdout=subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        seen = read_terminal(controller)
        out = process.communicate(timeout=120)[0]
        os.close(controller)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(out.decode().splitlines()[2:],
                         [f"Added 2 entries ({12 << 20} bytes) to tty.7z"])
        self.assertIn(b"Compressing", seen)
        self.assertRegex(seen, rb"\rCompressing +\d+% \(\d+\.\d of 12\.0 MiB\)")
        # The line is cleared at the end.
        self.assertTrue(seen.endswith(b"\r"), seen[-80:])
        self.assertEqual(read(self.path("tty.7z")), read(self.path("piped.7z")))

    # Standard output and error on one terminal, as in the Shell: every line
    # x prints starts on a line the progress report has left.
    @unittest.skipUnless(shutil.which("7zz"), "7zz makes the archive quickly")
    def test_progress_line_is_erased_before_each_line_on_the_same_terminal(self):
        make_tree(self.tmp, {f"tree/f{i:03}.bin": random_bytes(400000, i) for i in range(120)})
        subprocess.run(["7zz", "a", "-m0=lzma", "-mx1", "-mmt=1", "t.7z", "tree"], cwd=self.tmp,
                       check=True, stdout=subprocess.DEVNULL)
        piped = tarnel("x", "t.7z", "piped", cwd=self.tmp)
        self.assertEqual(piped.status, 0)
        controller, terminal = pty.openpty()
        process = subprocess.Popen([TARNEL, "x", "t.7z", "tty"], cwd=self.tmp, stdout=terminal,
                                   stderr=terminal)
        os.close(terminal)
        seen = read_terminal(controller)
        process.wait(timeout=120)
        os.close(controller)
        self.assertEqual(process.returncode, 0)
        self.assertRegex(seen, rb"\rExtracting +\d+% ")
        expected = [line.replace("piped", "tty") for line in piped.lines]
        self.assertEqual(terminal_lines(seen), expected)


if __name__ == "__main__":
    unittest.main()
