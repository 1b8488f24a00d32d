"""No path of the a command keeps memory or loses the old archive: the unit
tests of creation and the command as a process run under valgrind, and a
file service made to fail (a small shim preloaded over read, opendir and
fstat) ends the walk with its own message. Allocation failures, every one in
turn, are the business of test_allocation_failures.py (tarnel-faults)."""

import os
import shutil
import subprocess
import unittest

from tarnel_test import (EXIT_FATAL, NEEDS_PLAIN_BUILD, NEEDS_VALGRIND, TARNEL, TempDirTestCase,
                         make_tree, random_bytes, run_under_valgrind, text_bytes)

BUILD = os.environ.get("TARNEL_BUILD", "")
UNIT_TESTS = os.path.join(BUILD, "tests", "unit_tests")
UNIT_FILTER = ":".join([
    "CreateArchive.*", "CreateCollectTree.*", "CreateAddEntry.*", "CreateCollectFile.*",
    "HeaderWriter*", "Cases/CreateArchiveRefusal.*", "Cases/CreateJoinPaths.*",
    "Names/NamesPropertyTest.*"])

# SHIM_FAIL_CALL names one system call that then fails with EIO; opendir
# fails only for the path SHIM_FAIL_PATH.
SHIM = r"""
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int call_fails(const char* name) {
  const char* which = getenv("SHIM_FAIL_CALL");
  if (which == NULL || strcmp(which, name) != 0) return 0;
  errno = EIO;
  return 1;
}
ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (call_fails("read")) return -1;
  if (real == NULL) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  return real(fd, buffer, count);
}
DIR* opendir(const char* path) {
  static DIR* (*real)(const char*);
  const char* only = getenv("SHIM_FAIL_PATH");
  if ((only == NULL || strcmp(only, path) == 0) && call_fails("opendir")) return NULL;
  if (real == NULL) real = (DIR* (*)(const char*))dlsym(RTLD_NEXT, "opendir");
  return real(path);
}
int fstat(int fd, struct stat* status) {
  static int (*real)(int, struct stat*);
  if (call_fails("fstat")) return -1;
  if (real == NULL) real = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
  return real(fd, status);
}
"""




def make_inputs(root):
    make_tree(root, {
        "docs/a.txt": text_bytes(3000, 1),
        "docs/empty.txt": b"",
        "docs/blank/": None,
        "docs/sub/noise.bin": random_bytes(2000, 2),
        "docs/sub/more.txt": b"more",
        "wide/ok": b"1",
        "wide/caf\udce9": b"2",
    })


@NEEDS_PLAIN_BUILD
@NEEDS_VALGRIND
class ValgrindTest(TempDirTestCase):
    def valgrind(self, *command):
        return run_under_valgrind(command, self.tmp)

    def test_creation_unit_tests_are_clean(self):
        done = self.valgrind(UNIT_TESTS, f"--gtest_filter={UNIT_FILTER}")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-4000:])

    def test_command_is_clean_on_success_and_on_each_refusal(self):
        make_inputs(self.tmp)
        cases = [("out.7z", "docs", 0), ("out.7z", "docs/sub/more.txt", 0),
                 ("out.7z", "missing", EXIT_FATAL), ("out.7z", "wide", EXIT_FATAL),
                 ("out.7z", "/", EXIT_FATAL), ("out.7z", "out.7z", EXIT_FATAL),
                 ("nowhere/out.7z", "docs", EXIT_FATAL)]
        for archive, input_path, status in cases:
            with self.subTest(input_path=input_path, archive=archive):
                done = self.valgrind(TARNEL, "a", archive, input_path)
                self.assertEqual(done.returncode, status, done.stderr.decode(errors="replace"))


# A preloaded shim and the sanitizers' runtime cannot both come first.
@NEEDS_PLAIN_BUILD
@unittest.skipIf(shutil.which("cc") is None, "no C compiler for the file-service shim")
class FailingFileServiceTest(TempDirTestCase):
    PREVIOUS = b"the archive before this run"

    def setUp(self):
        super().setUp()
        self.shim = self.path("failing_calls.so")
        source = self.path("failing_calls.c")
        with open(source, "w") as handle:
            handle.write(SHIM)
        subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", self.shim, source, "-ldl"],
                       check=True)
        make_inputs(self.tmp)

    def test_failing_file_services_end_the_walk_with_their_message(self):
        # The archive's directory is looked through for leftovers first.
        cases = [("read", "", "cannot read docs/a.txt: Input/output error"),
                 ("opendir", "docs", "cannot list docs: Input/output error"),
                 ("opendir", ".", "cannot list .: Input/output error"),
                 ("fstat", "", "cannot read the file information of docs")]
        for call, path, message in cases:
            with self.subTest(call=call, path=path):
                with open(self.path("old.7z"), "wb") as handle:
                    handle.write(self.PREVIOUS)
                env = dict(os.environ, LD_PRELOAD=self.shim, SHIM_FAIL_CALL=call,
                           SHIM_FAIL_PATH=path)
                done = subprocess.run([TARNEL, "a", "old.7z", "docs"], cwd=self.tmp, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, EXIT_FATAL)
                self.assertEqual(done.stderr.decode(), "Tarnel: " + message + "\n")
                with open(self.path("old.7z"), "rb") as handle:
                    self.assertEqual(handle.read(), self.PREVIOUS)


if __name__ == "__main__":
    unittest.main()
