"""No path of the a command keeps memory: the unit tests of creation and the
command as a process run under valgrind, and every single allocation of the
command is made to fail in turn (a small malloc shim preloaded), each run
ending cleanly with nothing left allocated and the old archive untouched.
The same shim makes a file service fail, for the walk's own messages."""

import os
import shutil
import subprocess
import tempfile
import unittest

from tarnel_test import TARNEL, TempDirTestCase, make_tree, random_bytes, text_bytes

BUILD = os.environ.get("TARNEL_BUILD", "")
UNIT_TESTS = os.path.join(BUILD, "tests", "unit_tests")
UNIT_FILTER = ":".join([
    "CreateArchive.*", "CreateCollectTree.*", "CreateAddEntry.*", "CreateCollectFile.*",
    "HeaderWriter*", "Cases/CreateArchiveRefusal.*", "Cases/CreateJoinPaths.*",
    "Names/NamesPropertyTest.*"])

# Not faults of the program: the SDK's match finder compares two fields it has
# not set yet before its first allocation (the result is the same either way),
# and googletest prints the padding bytes of parameter records.
SUPPRESSIONS = """
{
   lzma-sdk-match-finder-first-allocation
   Memcheck:Cond
   fun:MatchFinder_Create
}
{
   googletest-prints-record-padding
   Memcheck:Value8
   ...
   fun:*PrintByteSegmentInObjectTo*
}
{
   googletest-prints-record-padding-cond
   Memcheck:Cond
   ...
   fun:*PrintByteSegmentInObjectTo*
}
"""

SHIM = r"""
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);

enum { kSlots = 1 << 16 };
static void* live[kSlots];
static long calls, fail_at = -1, live_count;

static size_t slot_of(void* p) { return ((uintptr_t)p >> 4) * 2654435761u % kSlots; }
static void remember(void* p) {
  if (p == NULL) return;
  size_t i = slot_of(p);
  while (live[i] != NULL) i = (i + 1) % kSlots;
  live[i] = p;
  ++live_count;
}
static void forget(void* p) {
  if (p == NULL) return;
  for (size_t i = slot_of(p), n = 0; live[i] != NULL && n < kSlots; i = (i + 1) % kSlots, ++n) {
    if (live[i] != p) continue;
    live[i] = NULL;
    --live_count;
    /* re-insert the rest of the cluster */
    for (size_t j = (i + 1) % kSlots; live[j] != NULL; j = (j + 1) % kSlots) {
      void* q = live[j];
      live[j] = NULL;
      --live_count;
      remember(q);
    }
    return;
  }
}
static int should_fail(void) { return ++calls == fail_at; }

void* malloc(size_t n) {
  if (should_fail()) return NULL;
  void* p = __libc_malloc(n);
  remember(p);
  return p;
}
void* calloc(size_t c, size_t n) {
  if (should_fail()) return NULL;
  void* p = __libc_calloc(c, n);
  remember(p);
  return p;
}
void* realloc(void* old, size_t n) {
  if (should_fail()) return NULL;
  void* p = __libc_realloc(old, n);
  if (p != NULL || n == 0) forget(old);
  remember(p);
  return p;
}
void free(void* p) {
  forget(p);
  __libc_free(p);
}

/* SHIM_FAIL_CALL names one system call that then fails with EIO. */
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
  if (call_fails("opendir")) return NULL;
  if (real == NULL) real = (DIR* (*)(const char*))dlsym(RTLD_NEXT, "opendir");
  return real(path);
}
int fstat(int fd, struct stat* status) {
  static int (*real)(int, struct stat*);
  if (call_fails("fstat")) return -1;
  if (real == NULL) real = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
  return real(fd, status);
}

__attribute__((constructor)) static void start(void) {
  const char* at = getenv("SHIM_FAIL_AT");
  if (at != NULL) fail_at = atol(at);
}
__attribute__((destructor)) static void report(void) {
  const char* path = getenv("SHIM_REPORT");
  if (path == NULL) return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%ld %ld\n", calls, live_count);
  fclose(out);
}
"""


def sanitized_build():
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("TARNEL_SANITIZE:") and line.strip().split("=", 1)[1]:
                    return True
    except OSError:
        pass
    return False


NEEDS_PLAIN_BUILD = unittest.skipIf(sanitized_build(),
                                    "sanitizer builds check leaks with LeakSanitizer instead")
NEEDS_VALGRIND = unittest.skipIf(shutil.which("valgrind") is None, "valgrind not installed")


def make_inputs(root):
    make_tree(root, {
        "docs/a.txt": text_bytes(3000, 1),
        "docs/empty.txt": b"",
        "docs/blank/": None,
        "docs/sub/noise.bin": random_bytes(2000, 2),
        "docs/sub/more.txt": b"more",
        "wide/ok": b"1",
        "wide/caf\u00e9": b"2",
    })


@NEEDS_PLAIN_BUILD
@NEEDS_VALGRIND
class ValgrindTest(TempDirTestCase):
    def valgrind(self, *command):
        suppressions = self.path("tarnel.supp")
        with open(suppressions, "w") as handle:
            handle.write(SUPPRESSIONS)
        return subprocess.run(
            ["valgrind", "-q", "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
             "--error-exitcode=99", f"--suppressions={suppressions}", *command],
            cwd=self.tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)

    def test_creation_unit_tests_are_clean(self):
        done = self.valgrind(UNIT_TESTS, f"--gtest_filter={UNIT_FILTER}")
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace")[-4000:])

    def test_command_is_clean_on_success_and_on_each_refusal(self):
        make_inputs(self.tmp)
        cases = [("out.7z", "docs", 0), ("out.7z", "docs/sub/more.txt", 0),
                 ("out.7z", "missing", 1), ("out.7z", "wide", 1), ("out.7z", "/", 1),
                 ("out.7z", "out.7z", 1), ("nowhere/out.7z", "docs", 1)]
        for archive, input_path, status in cases:
            with self.subTest(input_path=input_path, archive=archive):
                done = self.valgrind(TARNEL, "a", archive, input_path)
                self.assertEqual(done.returncode, status, done.stderr.decode(errors="replace"))


@NEEDS_PLAIN_BUILD
@unittest.skipIf(shutil.which("cc") is None, "no C compiler for the allocation shim")
class InjectedFailureTest(TempDirTestCase):
    PREVIOUS = b"the archive before this run"

    def setUp(self):
        super().setUp()
        self.shim = self.path("failing_malloc.so")
        source = self.path("failing_malloc.c")
        with open(source, "w") as handle:
            handle.write(SHIM)
        subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", self.shim, source, "-ldl"],
                       check=True)
        make_inputs(self.tmp)

    def test_failing_file_services_end_the_walk_with_their_message(self):
        cases = [("read", "ShellReadFile failed for input file"),
                 ("opendir", "Shell directory enumeration failed"),
                 ("fstat", "ShellGetFileInfo failed while collecting input")]
        for call, message in cases:
            with self.subTest(call=call):
                done, _, _ = self.run_with_failure(None, "docs", fail_call=call)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout.decode().splitlines()[-1], "Tarnel: " + message)
                with open(self.path("old.7z"), "rb") as handle:
                    self.assertEqual(handle.read(), self.PREVIOUS)

    def run_with_failure(self, fail_at, input_path, fail_call=None):
        with open(self.path("old.7z"), "wb") as handle:
            handle.write(self.PREVIOUS)
        report = self.path("report")
        env = dict(os.environ, LD_PRELOAD=self.shim, SHIM_REPORT=report)
        if fail_at is not None:
            env["SHIM_FAIL_AT"] = str(fail_at)
        if fail_call is not None:
            env["SHIM_FAIL_CALL"] = fail_call
        done = subprocess.run([TARNEL, "a", "old.7z", input_path], cwd=self.tmp, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        with open(report) as handle:
            calls, live = map(int, handle.read().split())
        return done, calls, live

    # Once the file write has begun, the writer's own rules decide what is left.
    WRITE_STAGE = (b"Tarnel: cannot replace existing output file", b"Tarnel: ShellOpenFileByName(old.7z, write)",
                   b"Tarnel: ShellWriteFile failed", b"Tarnel: ShellCloseFile failed after write")

    def before_the_write(self, stdout):
        lines = stdout.splitlines()
        if not lines or not lines[-1].startswith(b"Tarnel: "):
            return False  # the failure line itself could not be allocated: stage unknown
        return not lines[-1].startswith(self.WRITE_STAGE)

    # Each allocation of the command itself has its own message.
    OWN_MESSAGES = {
        "out of memory while reading input path",
        "out of memory while converting path",
        "out of memory while collecting files",
        "out of memory while collecting names",
        "out of memory while collecting directory",
        "out of memory while joining paths",
        "out of memory while joining archive paths",
        "out of memory while reading file data",
        "out of memory for compressed data",
        "out of memory",
        "out of memory for directory map",
        "out of memory while assembling output archive",
    }

    def test_each_allocation_failing_in_turn_ends_cleanly(self):
        messages = set()
        for input_path in ("docs", "wide"):
            clean, calls, baseline = self.run_with_failure(None, input_path)
            self.assertGreater(calls, 10)
            for fail_at in range(1, calls + 1):
                with self.subTest(input_path=input_path, fail_at=fail_at):
                    done, _, live = self.run_with_failure(fail_at, input_path)
                    lines = done.stdout.decode(errors="replace").splitlines()
                    if done.returncode != 0 and lines and lines[-1].startswith("Tarnel: "):
                        messages.add(lines[-1][len("Tarnel: "):])
                    self.assertIn(done.returncode, (0, 1), done.stdout)
                    self.assertEqual(done.stderr, b"")
                    self.assertLessEqual(live, baseline, "blocks left allocated")
                    if done.returncode != 0 and self.before_the_write(done.stdout):
                        with open(self.path("old.7z"), "rb") as handle:
                            self.assertEqual(handle.read(), self.PREVIOUS)
                    if input_path == "wide" or done.returncode != 0:
                        self.assertNotIn(b"Added ", done.stdout)
            self.assertEqual(clean.returncode, 0 if input_path == "docs" else 1)
        self.assertEqual(self.OWN_MESSAGES - messages, set())


if __name__ == "__main__":
    unittest.main()
