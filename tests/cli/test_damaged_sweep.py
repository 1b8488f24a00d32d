"""Damaged archives: every cut and one flipped bit at every byte of small
archives made by tarnel a and by 7zz, each run through tarnel l and tarnel x.

Every run must end by itself with status 0, 2 or 8 and nothing but the
failure line on standard error (under the sanitizers: no report). A failure ends with "Tarnel: " and
a message of the program, never an empty line;
listing prints nothing before it, extraction only its own lines for paths
below the output directory. Every file on disk after a run was reported
extracted and holds the bytes of the original entry of the same index; a
success extracts the whole tree, or lists it unchanged. Nothing appears
next to the output directory or above it.

Flips inside the next header are also run with both CRCs recomputed
("sealed"), so that the header reader itself sees the damage instead of the
next-header CRC check refusing it at once."""

import binascii
import collections
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from header_form import with_plain_header
from known_messages import KnownMessages
from tarnel_test import BANNER, TARNEL, make_tree, random_bytes, sanitized_build, snapshot, text_bytes


SANITIZED = sanitized_build()
# Sanitized runs are several times slower: fewer cuts and flips there.
RUN_TIMEOUT = 120 if SANITIZED else 30
CUT_STRIDE = 3 if SANITIZED else 1
PACKED_FLIPS = 256 if SANITIZED else 4096  # flipped bytes of the packed area, about
SEALED_BITS = 1 if SANITIZED else 2       # bits flipped per next-header byte, sealed

# Short names (the header is swept byte by byte), made of letters one bit
# away from '.', '/', ':' and '*' (n, o, z, j): the root ".n" is one bit away
# from "..", so a missed unsafe name would land beside the output directory.
TREE = {
    ".n/": None,
    ".n/jo/z/a.txt": text_bytes(400, 11),
    ".n/jo/e": b"",
    ".n/d/": None,
    ".n/b.bin": random_bytes(64, 12),
    ".n/z.log": text_bytes(200, 13),
}
# Random bytes that LZMA2 keeps in a stored chunk, unchecked by the decoder.
STORED_TREE = {"n.bin": random_bytes(200, 14)}
FIXED_TIME = 1700000000
PEER = ["7zz", "a", "-t7z", "-bd", "-mmt=1"]

# name: (tree, what to archive, the command that writes archive.7z from it)
ARCHIVES = {
    "tarnel-tree": (TREE, ".n", [TARNEL, "a", "archive.7z", ".n"]),
    "tarnel-tree-packed": (TREE, ".n", [TARNEL, "a", "archive.7z", ".n"]),
    "tarnel-one-file": (TREE, ".n/z.log", [TARNEL, "a", "archive.7z", "z.log"]),
    "7zz-lzma1-plain": (TREE, ".n", PEER + ["-m0=lzma", "-mhc=off", "archive.7z", ".n"]),
    "7zz-lzma2-encoded": (TREE, ".n", PEER + ["-m0=lzma2", "-mhc=on", "archive.7z", ".n"]),
    # A folder per file, each a BCJ filter over LZMA: the folder graph and the
    # folder-by-folder extraction.
    "7zz-bcj-folders": (TREE, ".n", PEER + ["-m0=lzma", "-mf=BCJ", "-ms=off", "-mhc=off",
                                            "archive.7z", ".n"]),
    "7zz-lzma2-stored": (STORED_TREE, "n.bin",
                         PEER + ["-m0=lzma2", "-mhc=off", "archive.7z", "n.bin"]),
}

# Swept with the header in its plain form, so that sealed flips reach the
# header reader itself; the others as their writer made them.
PLAIN_FORM = {"tarnel-tree"}

ENTRY_LINE = re.compile(
    rb"^(?:Directory (?P<dir>.+)|Extracted (?P<file>.+) \((?P<size>\d+) bytes\)"
    rb"|Skipped symbolic link (?P<link>.+))$")
LISTING_LINE = re.compile(rb"^(?:D {12}-|[FL] +\d+) (?P<name>.*)$")
SENTINEL = b"sentinel beside the output directory\n"
# Failures of these parts of the program happen before anything is written.
LOADING_PARTS = ("read", "format", "codec")


class Damage(collections.namedtuple("Damage", "kind offset bit")):
    def __str__(self):
        if self.kind == "cut":
            return f"cut to {self.offset} bytes"
        sealed = ", CRCs recomputed" if self.kind == "sealed" else ""
        return f"bit {self.bit} of byte {self.offset} flipped{sealed}"

    def apply(self, data):
        if self.kind == "cut":
            return data[:self.offset]
        damaged = bytearray(data)
        damaged[self.offset] ^= 1 << self.bit
        if self.kind == "sealed":
            seal(damaged)
        return bytes(damaged)


def next_header_start(data):
    return 32 + struct.unpack_from("<Q", data, 12)[0]


def seal(image):
    """Recompute the next-header CRC, then the start-header CRC."""
    start = next_header_start(image)
    struct.pack_into("<I", image, 28, binascii.crc32(image[start:]))
    struct.pack_into("<I", image, 8, binascii.crc32(image[12:32]))


def name_offsets(data, names):
    """Where the low bytes of the name property's UTF-16 units lie in a plain
    next header."""
    text = b"".join(name.decode("utf-8", "surrogateescape").encode("utf-16-le") + b"\0\0"
                    for name in names)
    at = data.find(text, next_header_start(data))
    return set(range(at, at + len(text), 2)) if at >= 0 else set()


def damages(reference):
    data = reference.data
    size = len(data)
    header = next_header_start(data)
    # Every cut past the signature header fails the same size check.
    cuts = sorted(set(range(min(size, 33))) | set(range(0, size, CUT_STRIDE)) | {size - 1})
    # The signature header and next header byte by byte; the packed area too,
    # or, when it is large, its first and last bytes (where coder headers and
    # chunk headers lie) and an evenly spaced sample between them.
    packed = range(32, header)
    stride = max(1, -(-len(packed) // PACKED_FLIPS))
    flips = sorted(set(range(32)) | set(packed[:16]) | set(packed[::stride]) |
                   set(packed[-16:]) | set(range(header, size)))
    # Sealed, the ASCII bytes of the names get every bit: one of them makes a
    # separator, a dot or a colon.
    names = name_offsets(data, reference.names)
    sealed = [(offset, bit) for offset in range(header, size)
              for bit in (range(8) if offset in names else
                          [(offset + 4 * k) % 8 for k in range(SEALED_BITS)])]
    return ([Damage("cut", length, 0) for length in cuts] +
            [Damage("flip", offset, offset % 8) for offset in flips] +
            [Damage("sealed", offset, bit) for offset, bit in sealed])


class Reference:
    """An undamaged archive and what tarnel makes of it."""

    def __init__(self, name, data, listing, entry_lines, entries, tree):
        self.name = name
        self.data = data
        self.names = [LISTING_LINE.match(line).group("name") for line in listing]
        self.listing = listing          # body lines of l
        self.entry_lines = entry_lines  # body lines of x into "out"
        self.entries = entries          # per entry: ("D", None, None) or ("F", size, bytes)
        self.tree = tree                # snapshot of the extracted tree


# status None: the run did not end; message None: no failure line.
Outcome = collections.namedtuple("Outcome", "status message problems")


def split_lines(stdout):
    lines = stdout.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def run_tarnel(args, cwd):
    return subprocess.run([TARNEL, *args], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)


def inside(path, directory):
    real = os.path.realpath(path)
    base = os.path.realpath(directory)
    return real == base or real.startswith(base + b"/")


_ESCAPE = re.compile(rb"\\x(1[0-9A-F]|0[0-9A-F]|7F)")


def host_path(work, printed):
    """The host path of a printed output path. Control characters print as
    \\xNN, which a backslash and a name starting with xNN print as too:
    the reading that names something on disk wins."""
    def as_host(text):
        return os.path.normpath(os.path.join(work, text.replace(b"\\", b"/")))
    decoded = as_host(_ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]), printed))
    raw = as_host(printed)
    return raw if not os.path.lexists(decoded) and os.path.lexists(raw) else decoded


def read_file(path):
    with open(path, "rb") as handle:
        return handle.read()


def files_below(root):
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            found.add(os.path.normpath(os.path.join(dirpath, name)))
    return found


def without_place(message, archive):
    """The message without the place a command adds to a data failure:
    ", in ARCHIVE" or ", at ENTRY in ARCHIVE"."""
    suffix = " in " + archive
    if not message.endswith(suffix):
        return message
    head = message[:-len(suffix)]
    if head.endswith(","):
        return head[:-1]
    at = head.rfind(", at ")
    return head[:at] if at >= 0 else message


class Sweep:
    """Runs one damaged archive through one command and checks the run."""

    def __init__(self, messages, runs_root):
        self.messages = messages
        self.runs_root = runs_root

    def run(self, reference, damage, command):
        run_dir = tempfile.mkdtemp(prefix="run-", dir=self.runs_root).encode()
        try:
            return self._run_in(run_dir, reference, damage, command)
        finally:
            shutil.rmtree(run_dir, ignore_errors=True)

    def _run_in(self, run_dir, reference, damage, command):
        archive = os.path.join(run_dir, b"damaged.7z")
        work = os.path.join(run_dir, b"work")
        os.mkdir(work)
        with open(archive, "wb") as handle:
            handle.write(damage.apply(reference.data))
        with open(os.path.join(work, b"sentinel"), "wb") as handle:
            handle.write(SENTINEL)
        args = ["l", archive] if command == "l" else ["x", archive, "out"]
        try:
            completed = run_tarnel(args, work)
        except subprocess.TimeoutExpired:
            return Outcome(None, None, [f"no end within {RUN_TIMEOUT} s"])
        problems = []
        status = completed.returncode
        if status not in (0, 2, 8):
            problems.append(f"exit status {status}")
        errors = split_lines(completed.stderr)
        if len(errors) > (0 if status == 0 else 1):
            problems.append("standard error: " + completed.stderr[:1500].decode("utf-8", "replace"))
        lines = split_lines(completed.stdout)
        if [line.decode("utf-8", "replace") for line in lines[:2]] != BANNER:
            problems.append(f"no banner: {lines[:2]!r}")
        body = lines[2:]
        message = None
        if errors and errors[-1].startswith(b"Tarnel: "):
            message = without_place(errors[-1][len(b"Tarnel: "):].decode("utf-8", "surrogateescape"),
                                    archive.decode("utf-8", "surrogateescape"))
        elif status != 0 and errors and errors[-1] == b"":
            # A failure that recorded nothing prints an empty line: every
            # refusal must name its cause.
            problems.append("an empty failure line")
            message = ""
        problems += self._check_failure_line(status, message)
        out = os.path.join(work, b"out")
        if command == "l":
            problems += self._check_listing(reference, damage, status, body)
            if os.path.lexists(out):
                problems.append("listing created the output directory")
        else:
            problems += self._check_extraction(reference, damage, status, message, body, work)
        problems += self._check_surroundings(run_dir, work)
        return Outcome(status, message, problems)

    def _check_failure_line(self, status, message):
        if status != 0 and message is None:
            return [f"status {status} without a failure line"]
        if status == 0 and message is not None:
            return [f"status 0 with a failure line {message!r}"]
        if message and not self.messages.matches(message):
            return [f"unknown message {message!r}"]
        return []

    def _check_listing(self, reference, damage, status, body):
        if status != 0:
            return [f"listing lines before the failure: {body!r}"] if body else []
        if damage.kind != "sealed":
            # Every header byte is under a CRC: a listing that succeeds is the original one.
            return [] if body == reference.listing else [f"listing changed: {body!r}"]
        if len(body) != len(reference.listing) or not all(LISTING_LINE.match(l) for l in body):
            return [f"listing malformed: {body!r}"]
        return []

    def _check_extraction(self, reference, damage, status, message, body, work):
        problems = []
        out = os.path.join(work, b"out")
        written = {}  # host path -> the bytes its last report promises
        directories = set()
        if len(body) > len(reference.entries):
            problems.append(f"{len(body)} lines for {len(reference.entries)} entries")
        for index, line in enumerate(body[:len(reference.entries)]):
            kind, size, content = reference.entries[index]
            found = ENTRY_LINE.match(line)
            if found is None:
                problems.append(f"line {line!r} is no entry line")
                continue
            if found.group("link") is not None:
                # A sealed flip may turn an attribute into a link's: nothing is written.
                continue
            printed = found.group("dir") or found.group("file")
            path = host_path(work, printed)
            if not printed.startswith(b"out/") or not inside(path, out):
                problems.append(f"line {line!r} names a path outside the output directory")
                continue
            if found.group("dir") is not None:
                # A sealed flip of the empty-file map may make an empty file a directory.
                empty_file = kind == "F" and size == 0 and damage.kind == "sealed"
                if kind != "D" and not empty_file:
                    problems.append(f"entry {index} is a file, extracted as directory {line!r}")
                directories.add(path)
            elif kind != "F" or int(found.group("size")) != size:
                problems.append(f"entry {index} ({kind} {size}) reported as {line!r}")
            else:
                written[path] = content
        problems += self._check_files(out, written, directories)
        if status == 0:
            if len(body) != len(reference.entries):
                problems.append(f"success with {len(body)} lines, {len(reference.entries)} entries")
            elif body == reference.entry_lines and snapshot(os.fsdecode(out)) != reference.tree:
                problems.append("success, but the tree differs from the original")
            elif body != reference.entry_lines and damage.kind != "sealed":
                # The names are under a CRC: only a sealed flip may change one.
                problems.append(f"success with other lines: {body!r}")
        elif (message is not None and self._from_loading(message) and not body and
              os.path.lexists(out) and os.listdir(out)):
            # Folders decode as their files are written, into a directory made
            # first; a failure before any entry line leaves it empty.
            problems.append(f"failure while loading ({message!r}) left {os.listdir(out)!r}")
        return problems

    def _check_files(self, out, written, directories):
        problems = []
        for path in sorted(files_below(out)):
            shown = os.path.relpath(path, out)
            if path not in written:
                problems.append(f"file {shown!r} on disk was not reported extracted")
            elif os.path.islink(path) or read_file(path) != written[path]:
                problems.append(f"file {shown!r} was reported extracted, but its bytes are wrong")
        for path in written:
            if not os.path.isfile(path):
                problems.append(f"reported file {os.path.relpath(path, out)!r} is missing")
        for path in directories:
            if not os.path.isdir(path):
                problems.append(f"reported directory {os.path.relpath(path, out)!r} is missing")
        return problems

    def _from_loading(self, message):
        return message == "" or self.messages.only_from(message, LOADING_PARTS)

    def _check_surroundings(self, run_dir, work):
        problems = []
        if sorted(os.listdir(run_dir)) != [b"damaged.7z", b"work"]:
            problems.append(f"written above the work directory: {sorted(os.listdir(run_dir))!r}")
        extra = set(os.listdir(work)) - {b"sentinel", b"out"}
        if extra:
            problems.append(f"written beside the output directory: {sorted(extra)!r}")
        try:
            with open(os.path.join(work, b"sentinel"), "rb") as handle:
                if handle.read() != SENTINEL:
                    problems.append("the sentinel beside the output directory changed")
        except OSError:
            problems.append("the sentinel beside the output directory is gone")
        return problems


def make_reference(name, root):
    tree, source_path, command = ARCHIVES[name]
    base = os.path.join(root, name)
    source = os.path.join(base, "src")
    make_tree(source, tree)
    for dirpath, dirnames, filenames in os.walk(source):
        for entry in dirnames + filenames:
            os.utime(os.path.join(dirpath, entry), (FIXED_TIME, FIXED_TIME))
    cwd = os.path.join(source, os.path.dirname(source_path))
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(cwd, "archive.7z"), "rb") as handle:
        data = handle.read()
    os.remove(os.path.join(cwd, "archive.7z"))
    if name in PLAIN_FORM:
        data = with_plain_header(data)

    archive = os.path.join(base, "archive.7z")
    with open(archive, "wb") as handle:
        handle.write(data)
    listed = run_tarnel(["l", archive], base)
    work = os.path.join(base, "work")
    os.mkdir(work)
    extracted = run_tarnel(["x", archive, "out"], work)
    assert listed.returncode == 0 and extracted.returncode == 0, (listed, extracted)
    entry_lines = split_lines(extracted.stdout)[2:]
    entries = []
    for line in entry_lines:
        found = ENTRY_LINE.match(line)
        if found.group("dir") is not None:
            entries.append(("D", None, None))
        else:
            with open(host_path(work.encode(), found.group("file")), "rb") as handle:
                entries.append(("F", int(found.group("size")), handle.read()))
    out = os.path.join(work, "out")
    top = os.path.basename(source_path)
    expected = {path: digest for path, digest in snapshot(cwd).items()
                if path in (top, top + "/") or path.startswith(top + "/")}
    assert snapshot(out) == expected, (snapshot(out), expected)
    return Reference(name, data, split_lines(listed.stdout)[2:], entry_lines, entries, expected)


class DamagedArchiveSweep(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tarnel-sweep-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_every_cut_and_flipped_bit_ends_cleanly(self):
        messages = KnownMessages()
        references = [make_reference(name, self.root) for name in ARCHIVES]
        runs_root = os.path.join(self.root, "runs")
        os.mkdir(runs_root)
        sweep = Sweep(messages, runs_root)
        jobs = [(reference, damage, command) for reference in references
                for damage in damages(reference) for command in ("l", "x")]
        # Processes, not threads: the checks of each run are Python work.
        with concurrent.futures.ProcessPoolExecutor(max_workers=os.cpu_count()) as pool:
            outcomes = list(pool.map(sweep.run, *zip(*jobs), chunksize=32))
        self.assertEqual(os.listdir(runs_root), [], "runs wrote above their own directories")

        problems = [f"{ref.name}, {damage}, {command}: {problem}"
                    for (ref, damage, command), outcome in zip(jobs, outcomes)
                    for problem in outcome.problems]
        print(summary(jobs, outcomes))
        self.assertEqual(problems[:40], [], f"{len(problems)} problems in {len(jobs)} runs")
        self.check_reach(jobs, outcomes)

    def check_reach(self, jobs, outcomes):
        """The sweep gets past the outer checks: sealed flips reach the header
        reader and the file CRCs, flips of packed data reach the decoders (and
        the file CRCs behind a stored chunk), and some damage (the minor
        version byte, say) still extracts the tree."""
        seen = collections.defaultdict(set)
        for (ref, damage, command), outcome in zip(jobs, outcomes):
            seen[(ref.name, damage.kind)].add(outcome.message)
        for name in ARCHIVES:
            with self.subTest(archive=name):
                sealed = seen[(name, "sealed")]
                self.assertFalse(sealed & {"start-header CRC mismatch", "next-header CRC mismatch"})
                self.assertIn(None, sealed)
                self.assertIn(None, seen[(name, "flip")])
        self.assertTrue(any(m and "LZMA2" in m for m in seen[("7zz-lzma2-encoded", "flip")]))
        self.assertTrue(any(m and m.startswith("file CRC mismatch: ") for m in
                            seen[("7zz-lzma2-stored", "flip")]))
        self.assertTrue(any(m and m.startswith("LZMA decode failed") for m in
                            seen[("tarnel-tree", "flip")]))
        self.assertTrue(any(m and m.startswith("file CRC mismatch: ") for m in
                            seen[("tarnel-tree", "sealed")]))
        self.assertIn("file and substream count mismatch", seen[("tarnel-tree", "sealed")])


def summary(jobs, outcomes):
    counts = collections.Counter()
    for (ref, damage, command), outcome in zip(jobs, outcomes):
        counts[(ref.name, command, outcome.status)] += 1
    rows = [f"{name:20} {command} status {status}: {count}"
            for (name, command, status), count in sorted(counts.items(), key=str)]
    mode = "sanitized build, sparse" if SANITIZED else "full"
    return f"damaged-archive sweep ({mode}): {len(jobs)} runs\n" + "\n".join(rows)


class KnownMessageSources(unittest.TestCase):
    def test_every_route_to_set_error_is_read(self):
        texts = KnownMessages().texts
        for text in ["folder CRC mismatch",               # fail("...")
                     "trailing unsupported next-header data",  # set_error("...")
                     "archive is truncated: %s has %llu bytes, its header ends at %llu",  # format
                     "LZMA decode failed: %s (in=%llu/%llu out=%llu/%llu)",  # a named format
                     "missing pack info",                 # expect_byte(..., "...")
                     "truncated 7z header"]:              # a named constant
            self.assertIn(text, texts)
        self.assertNotIn("Tarnel: ", texts)

    def test_conversions_are_wildcards_of_their_kind(self):
        messages = KnownMessages()
        self.assertTrue(messages.matches("LZMA decode failed: data error (in=5/6 out=0/7)"))
        self.assertTrue(messages.matches("LZMA2 chunk 0xe0 failed: data error (in=5/6 out=0/7)"))
        self.assertFalse(messages.matches("LZMA decode failed: data error (in=x/6 out=0/7)"))
        self.assertFalse(messages.matches("file CRC mismatch!"))


if __name__ == "__main__":
    unittest.main()
