"""Encrypted archives on the command line: -p{password}, the prompt on a
terminal (a pseudo-terminal here) that shows nothing of what is typed, and
the failures for a wrong password and for none where there is no terminal
to ask on. The passwords are throwaway ones of the test."""

import os
import pty
import subprocess
import unittest

from tarnel_test import (EXIT_FATAL, TARNEL, TempDirTestCase, make_tree, read_terminal, snapshot,
                         text_bytes, throwaway_password)

PASSWORD = throwaway_password("t0ss", " p\u00e4ss")
TREE = {
    "in/a.txt": text_bytes(5000, 1),
    "in/sub/b.bin": os.urandom(70000),
    "in/sub/c.txt": b"seventeen bytes!!",
    "in/empty/": None,
}


def run_without_terminal(args, cwd):
    """tarnel in a session of its own: no controlling terminal, /dev/tty fails."""
    return subprocess.run([TARNEL, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                          start_new_session=True)


def run_on_terminal(args, cwd, typed):
    """tarnel on a pseudo-terminal; typed goes in once the prompt shows.
    Returns (exit status, everything the terminal showed)."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execv(TARNEL, [TARNEL, *args])
    shown = read_terminal(master, b"Enter password:", typed)
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace")


class PasswordTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        make_tree(self.tmp, TREE)
        self.archives = {}
        for name, options in [("data.7z", []), ("headers.7z", ["-mhe=on"]),
                              ("copy.7z", ["-m0=copy"])]:
            made = subprocess.run(["7zz", "a", "-bd", *options, f"-p{PASSWORD}", name, "in"],
                                  cwd=self.tmp, stdout=subprocess.DEVNULL, timeout=300)
            self.assertEqual(made.returncode, 0)

    def assert_nothing_of_the_password(self, text):
        for piece in (PASSWORD, PASSWORD[:6], PASSWORD[-5:]):
            self.assertNotIn(piece, text)

    def test_cases(self):
        wrong = "wrong password or damaged archive: {}"
        no_terminal = "no terminal to ask for the password of {}: give it with -p{{password}}"
        cases = [
            # archive, command words, exit status, failure line
            ("data.7z", ["x", f"-p{PASSWORD}", "-oout"], 0, None),
            ("headers.7z", ["x", "-oout", f"-p{PASSWORD}"], 0, None),
            ("copy.7z", ["e", f"-p{PASSWORD}", "-oout"], 0, None),
            ("headers.7z", ["t", f"-p{PASSWORD}"], 0, None),
            ("headers.7z", ["l", f"-p{PASSWORD}"], 0, None),
            ("data.7z", ["l"], 0, None),  # only the data is encrypted
            ("data.7z", ["x", "-pwrong", "-oout"], EXIT_FATAL, wrong),
            ("headers.7z", ["l", "-pwrong"], EXIT_FATAL, wrong),
            ("copy.7z", ["t", f"-p{PASSWORD.upper()}"], EXIT_FATAL, wrong),  # by the CRC
            ("data.7z", ["x", "-oout"], EXIT_FATAL, no_terminal),
            ("headers.7z", ["l"], EXIT_FATAL, no_terminal),
            ("data.7z", ["t", "-p"], EXIT_FATAL, no_terminal),
        ]
        for archive, words, status, failure in cases:
            with self.subTest(archive=archive, words=words):
                run = run_without_terminal([words[0], archive, *words[1:]], self.tmp)
                self.assertEqual(run.returncode, status, run.stderr)
                errors = run.stderr.decode("utf-8", "replace")
                out = run.stdout.decode("utf-8", "replace")
                self.assert_nothing_of_the_password(out + errors)
                if failure is None:
                    self.assertEqual(run.stderr, b"")
                else:
                    self.assertEqual(errors.splitlines()[-1],
                                     "Tarnel: " + failure.format(archive))
                if words[0] == "x" and status == 0:
                    self.assertEqual(snapshot(self.path("out", "in")), snapshot(self.path("in")))
                elif words[0] == "x":  # no file reached a name
                    self.assertFalse([v for v in snapshot(self.path("out")).values()
                                      if v != "dir"])
                if words[0] == "l" and status == 0:
                    self.assertIn("in/sub/b.bin", out)
                subprocess.run(["rm", "-rf", self.path("out")], check=True)

    def test_prompt_on_a_terminal_shows_nothing_typed(self):
        for archive in ("data.7z", "headers.7z"):
            with self.subTest(archive=archive):
                status, shown = run_on_terminal(["x", archive, "-oout"], self.tmp,
                                                PASSWORD.encode() + b"\r")
                self.assertEqual(status, 0, shown)
                self.assertIn("Enter password:", shown)
                self.assert_nothing_of_the_password(shown)
                self.assertEqual(snapshot(self.path("out", "in")), snapshot(self.path("in")))
                for dirpath, _, files in os.walk(self.tmp):
                    for name in files:
                        with open(os.path.join(dirpath, name), "rb") as handle:
                            self.assertNotIn(PASSWORD.encode(), handle.read())
                subprocess.run(["rm", "-rf", self.path("out")], check=True)

    def test_create_encrypted(self):
        names = [b"a.txt", b"b.bin", b"c.txt"]
        for options in ([], ["-mhe=on"], ["-m0=lzma2", "-mhe=on"]):
            with self.subTest(options=options):
                archive = self.path("new.7z")
                run = run_without_terminal(["a", *options, f"-p{PASSWORD}", archive, "in"],
                                           self.tmp)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assert_nothing_of_the_password(run.stdout.decode("utf-8", "replace"))
                with open(archive, "rb") as handle:
                    data = handle.read()
                self.assertNotIn(PASSWORD.encode(), data)
                self.assertNotIn(PASSWORD.encode("utf-16-le"), data)
                self.assertNotIn(TREE["in/a.txt"][:64], data)
                # The names are open to anyone only without -mhe=on; with it
                # none of their bytes show, packed or not.
                listed = run_without_terminal(["l", archive], self.tmp)
                hidden = "-mhe=on" in options
                self.assertEqual(listed.returncode == 0, not hidden, listed.stderr)
                for name in names:
                    self.assertEqual(name in listed.stdout, not hidden)
                    if hidden:
                        self.assertNotIn(name.decode().encode("utf-16-le"), data)
                tested = subprocess.run(["7zz", "t", f"-p{PASSWORD}", archive],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        timeout=300)
                self.assertEqual(tested.returncode, 0, tested.stdout)
                run = run_without_terminal(["x", f"-p{PASSWORD}", archive, "-oout"], self.tmp)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(snapshot(self.path("out", "in")), snapshot(self.path("in")))
                run = run_without_terminal(["t", "-pwrong", archive], self.tmp)
                self.assertEqual(run.stderr.decode().splitlines()[-1],
                                 f"Tarnel: wrong password or damaged archive: {archive}")
                os.remove(archive)
                subprocess.run(["rm", "-rf", self.path("out")], check=True)
        # A bare -p asks; with no terminal, nothing is written.
        run = run_without_terminal(["a", "-p", "new.7z", "in"], self.tmp)
        self.assertEqual(run.returncode, EXIT_FATAL)
        self.assertEqual(run.stderr.decode().splitlines()[-1], "Tarnel: no terminal to ask for "
                         "the password of new.7z: give it with -p{password}")
        self.assertFalse(os.path.exists(self.path("new.7z")))
        status, shown = run_on_terminal(["a", "-p", "-mhe=on", "new.7z", "in"], self.tmp,
                                        PASSWORD.encode() + b"\r")
        self.assertEqual(status, 0, shown)
        self.assert_nothing_of_the_password(shown)
        tested = subprocess.run(["7zz", "t", f"-p{PASSWORD}", self.path("new.7z")],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=300)
        self.assertEqual(tested.returncode, 0, tested.stdout)

    def test_prompt_edits_and_refusals(self):
        # Backspace rubs out what was typed; the key comes from the rest.
        status, shown = run_on_terminal(["t", "data.7z"], self.tmp,
                                        b"xy\x7f\x7f" + PASSWORD.encode() + b"\n")
        self.assertEqual(status, 0, shown)
        self.assert_nothing_of_the_password(shown)
        cases = [
            (b"nope\n", "wrong password or damaged archive: data.7z"),
            (b"abc\x03", "no password was typed for data.7z"),  # Ctrl-C
        ]
        for typed, failure in cases:
            with self.subTest(typed=typed):
                status, shown = run_on_terminal(["t", "data.7z"], self.tmp, typed)
                self.assertEqual(status, EXIT_FATAL, shown)
                self.assertIn("Tarnel: " + failure, shown)
                self.assertNotIn("nope", shown)


if __name__ == "__main__":
    unittest.main()
