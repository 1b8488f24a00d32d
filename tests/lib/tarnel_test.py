"""Shared helpers of the process-level tests: run the host binary, make
trees, compare trees."""

import hashlib
import os
import re
import random
import secrets
import select
import shutil
import subprocess
import tempfile
import time
import unittest

TARNEL = os.environ.get("TARNEL", "tarnel")
def _program_version():
    """The version as app/usage.h states it, the one place it is written."""
    usage = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "usage.h")
    with open(usage, encoding="utf-8") as handle:
        return re.search(r'kVersionText\[\] = "([^"]+)"', handle.read()).group(1)


VERSION = _program_version()
BANNER = [f"Tarnel version {VERSION}", "Compression by the public-domain LZMA SDK"]


# Exit statuses, as 7zz documents its own.
EXIT_WARNING = 1
EXIT_FATAL = 2
EXIT_COMMAND_LINE = 7
EXIT_OUT_OF_MEMORY = 8
EXIT_INTERRUPTED = 255


class Run:
    def __init__(self, completed):
        self.status = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.lines = completed.stdout.decode("utf-8", "replace").splitlines()
        self.error_lines = completed.stderr.decode("utf-8", "replace").splitlines()

    @property
    def body(self):
        """The lines after the banner."""
        return self.lines[len(BANNER):]

    @property
    def failure(self):
        """The failure line (on standard error), or None when there is none."""
        if self.error_lines and self.error_lines[-1].startswith("Tarnel: "):
            return self.error_lines[-1][len("Tarnel: "):]
        return None


def tarnel(*args, cwd=None):
    completed = subprocess.run([TARNEL, *map(str, args)], cwd=cwd, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=600)
    # Standard error holds the failure line or a usage error, nothing on success.
    assert completed.returncode != 0 or completed.stderr == b"", completed.stderr
    return Run(completed)


def read_terminal(controller, prompt=None, typed=b"", timeout=120):
    """Everything the pseudo-terminal controller shows until its other side
    closes (or timeout seconds pass); typed goes in once prompt has shown."""
    shown = b""
    sent = prompt is None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([controller], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the other side closed the terminal
            break
        if not chunk:
            break
        shown += chunk
        if not sent and prompt in shown:
            # Echo goes off once the prompt is out; a moment for it.
            time.sleep(0.2)
            os.write(controller, typed)
            sent = True
    return shown


def make_tree(root, files):
    """files maps relative paths to bytes; a path ending in '/' is a directory."""
    for relative, content in files.items():
        path = os.path.join(root, relative)
        if relative.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path) or root, exist_ok=True)
            with open(path, "wb") as handle:
                handle.write(content)


def throwaway_password(stem, tail=""):
    """A password made for this run only, so none is written in the tree:
    stem, random letters, then tail (non-ASCII text, where a test wants it)."""
    return f"{stem}-{secrets.token_hex(4)}{tail}"


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def text_bytes(size, seed):
    rng = random.Random(seed)
    words = [b"firmware", b"volume", b"archive", b"shell", b"log", b"entry", b"boot", b"\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def sparse_bytes(size, seed):
    """Zeros with islands of text and noise: LZMA2 blocks that code quickly."""
    out = bytearray(size)
    for i, at in enumerate(range(1000, size - 8192, 300000)):
        island = text_bytes(6000, seed + i) if i % 2 == 0 else random_bytes(3000, seed + i)
        out[at:at + len(island)] = island
    return bytes(out)


def snapshot(root):
    """{relative path: sha256 or 'dir'} of a tree, directories with '/'."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames:
            result[os.path.relpath(os.path.join(dirpath, name), root) + "/"] = "dir"
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as handle:
                result[os.path.relpath(path, root)] = hashlib.sha256(handle.read()).hexdigest()
    return result


class TempDirTestCase(unittest.TestCase):
    """Each test gets a fresh temporary directory as self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tarnel-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


def sanitized_build():
    """True when the build under test (TARNEL_BUILD) has sanitizers on."""
    try:
        with open(os.path.join(os.environ.get("TARNEL_BUILD", ""), "CMakeCache.txt")) as cache:
            return any(line.startswith("TARNEL_SANITIZE:") and line.strip().split("=", 1)[1]
                       for line in cache)
    except OSError:
        return False


# Valgrind and a preloaded shim cannot run a sanitizer build: its runtime must
# come first. Those builds check leaks with LeakSanitizer instead.
NEEDS_PLAIN_BUILD = unittest.skipIf(sanitized_build(),
                                    "sanitizer builds check leaks with LeakSanitizer instead")
NEEDS_VALGRIND = unittest.skipIf(shutil.which("valgrind") is None, "valgrind not installed")


VALGRIND_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                     "valgrind.supp")


def run_under_valgrind(command, cwd, timeout=900):
    """Runs command under memcheck: exit status 99 on any error or leak."""
    return subprocess.run(
        ["valgrind", "-q", "--leak-check=full",
         "--errors-for-leak-kinds=definite,indirect,possible", "--error-exitcode=99",
         f"--suppressions={VALGRIND_SUPPRESSIONS}", *command],
        cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
