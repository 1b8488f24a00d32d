"""Every allocation of every command fails in turn, and so does every call
that changes the volume. tarnel-faults is the host program with each
allocation counted (program, LZMA SDK and the host layer's stand-ins for the
Shell's own pool blocks); TARNEL_FAIL_ALLOCATION=k makes the k-th fail, and
TARNEL_FAIL_WRITE=k the k-th create, write, flush, close after writing, rename,
delete or new directory (as a full volume). For k = 1 up to one past the
last of a clean run, each run either fails with status 1 and a message of
the failing site, or ends exactly as the clean run did (a failure the
program may absorb); it never crashes, leaves nothing allocated, leaves no
temporary file, and never loses or changes a file that was there before."""

import concurrent.futures
import hashlib
import os
import queue
import re
import shutil
import subprocess
import sys
import unittest

from known_messages import KnownMessages
from tarnel_test import (EXIT_FATAL, EXIT_OUT_OF_MEMORY, TempDirTestCase, make_tree, random_bytes,
                         snapshot, tarnel, text_bytes)

BUILD = os.environ.get("TARNEL_BUILD", "")
FAULTS = os.environ.get("TARNEL_FAULTS") or os.path.join(BUILD, "tests", "tarnel-faults")
REPORT = re.compile(r"allocations=(\d+) live=(\d+) writes=(\d+)")
# The runs of a walk are independent: they go on as many workers as there
# are cores to run them, each in a directory of its own.
WORKERS = max(1, min(8, len(os.sched_getaffinity(0))))
# The C library's words for an exhausted host service.
OUT_OF_RESOURCES = "Cannot allocate memory"

# The messages each failing allocation can leave, as the failure handling
# of each site gives them. "own" sites allocate in the program; "service"
# messages are those of a Shell file service that ran out of pool.
LOAD_OWN = {
    "out of memory while converting path",
    "out of memory while reading archive",
    "out of memory for decompressed data",
}
# What the header's records, names and the header itself need, by count and size.
LOAD_MEMORY = [re.compile(pattern) for pattern in (
    r"archive of \d+ packed streams needs .+ for their records; out of memory",
    r"archive of \d+ folders needs .+ for their records; out of memory",
    r"archive of \d+ files needs .+ for their records; out of memory",
    r"archive of \d+ entries needs .+ for their records; out of memory",
    r"archive of \d+ entries needs up to .+ for their names; out of memory",
    r"not enough memory for the .+ header of .+")]
# The SDK's allocations (LZMA and LZMA2 alike): the dictionary and its tables.
DICTIONARY_MEMORY = re.compile(r"not enough memory for the .+ dictionary of .+")
LOAD_SERVICE = re.compile(rf"cannot open archive .*: {OUT_OF_RESOURCES}|"
                          r"cannot determine the size of archive .*")
EXTRACT_OWN = {"out of memory for parent path", "out of memory for extraction path",
               "out of memory while converting path",
               "out of memory for the check of member names"}
# Only where x creates files: over its earlier output none are new.
NEW_FILES_OWN = {"out of memory for a batch of new files"}
# What replacing a file can say, whatever ran out: memory or room.
WRITE_SERVICE = re.compile(r"(cannot (write|replace|create directory|set the time and attributes of) .*|"
                           r"cannot remove the old copy of .*|cannot remove .*~TRNL\d+\.REC|"
                           r"cannot settle .*|cannot list .*): "
                           rf"({OUT_OF_RESOURCES}|No space left on device)|"
                           r"cannot read the file information of .*|"
                           r"cannot create directory .*: a file of that name exists")
OUTPUT_OWN = {"out of memory for a temporary path", "out of memory while renaming a file",
              "out of memory while settling a directory"}
CREATE_OWN = {
    "out of memory while reading input path",
    "out of memory while converting path",
    "out of memory while collecting names",
    "out of memory while collecting directory",
    "out of memory while joining paths",
    "out of memory while joining archive paths",
    "out of memory while collecting paths",
    "out of memory",
    "out of memory for directory map",
    "out of memory for the check of member names",
    "out of memory for the archive's volumes",
}
ENCODER_MEMORY = "out of memory for the LZMA encoder"
BLOCKS_MEMORY = "out of memory for the LZMA2 encoder"
# The walk's table of entries, by count and size.
ENTRY_TABLE_MEMORY = re.compile(r"archive of \d+ entries needs .+ for their records; out of memory")
COLLECT_SERVICE = re.compile(rf"cannot (open|list|read|compare) .*: "
                             rf"{OUT_OF_RESOURCES}|"
                             r"cannot read the file information of .*")
# The packed header's buffer (its encoder's memory is ENCODER_MEMORY).
PACKED_MEMORY = "out of memory for compressed data"
SELF_TEST = {"out of memory for self-test", PACKED_MEMORY, ENCODER_MEMORY,
             "LZMA self-test failed"}

TREE = {
    "docs/a.txt": text_bytes(3000, 1),
    "docs/empty.txt": b"",
    "docs/blank/": None,
    "docs/sub/noise.bin": random_bytes(2000, 2),
    "docs/sub/more.txt": b"more",
    "docs/sub/deeper/last.txt": b"last",
    # More entries than the first capacity of the entry table and of a
    # directory listing, and a header past the first buffer size.
    **{f"docs/many/f{i:02}": text_bytes(10 + i, 10 + i) for i in range(17)},
    "wide/ok": b"1",
    "wide/caf\udce9": b"2",
}
# Deeper than the first capacity of the walk's directory stack.
DEEP = {"/".join(["deep"] + [f"d{i}" for i in range(17)]) + "/leaf": b"leaf"}


# The format strings behind the patterns above.
FORMATS = ["not enough memory for the %s dictionary of %s",
           "archive of %llu %s needs %s for their records; out of memory",
           "archive of %llu files needs %s for their records; out of memory",
           "archive of %llu entries needs %s for their records; out of memory",
           "archive of %llu entries needs up to %s for their names; out of memory",
           "not enough memory for the %s header of %s",
           "cannot open archive %s: %s", "cannot determine the size of archive %s",
           "cannot write %s: %s", "cannot replace %s: %s",
           "cannot create directory %s: %s", "cannot remove the old copy of %s: %s",
           "cannot read the file information of %s", "cannot open %s: %s",
           "cannot list %s: %s", "cannot read %s: %s",
           "cannot compare %s with the archive path: %s",
           "cannot create directory %s: a file of that name exists",
           "cannot remove %s: %s", "cannot settle %s: %s"]
TEMPORARY = re.compile(r"^~TRNL\d+\.(TMP|OLD|REC)$")
# The one failure after which the new file is in place: its record could
# not be removed, and is left for the next run in that directory.
RECORD_LEFT = re.compile(r"cannot remove .*~TRNL\d+\.REC: .*")


class MessageTableTest(unittest.TestCase):
    def test_every_expected_message_is_one_the_program_records(self):
        tables = (LOAD_OWN | EXTRACT_OWN | NEW_FILES_OWN | OUTPUT_OWN | CREATE_OWN | SELF_TEST |
                  {ENCODER_MEMORY})
        self.assertEqual((tables | set(FORMATS)) - KnownMessages().texts, set())


class Run:
    def __init__(self, done, report):
        self.status = done.returncode
        self.stderr = done.stderr
        self.lines = done.stdout.decode("utf-8", "replace").splitlines()
        self.error_lines = done.stderr.decode("utf-8", "replace").splitlines()
        found = REPORT.fullmatch(report.strip()) if report is not None else None
        self.allocations = int(found.group(1)) if found else None
        self.live = int(found.group(2)) if found else None
        self.writes = int(found.group(3)) if found else None

    @property
    def failure(self):
        if self.error_lines and self.error_lines[-1].startswith("Tarnel: "):
            return self.error_lines[-1][len("Tarnel: "):]
        return None


def file_bytes(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


def tree_state(path):
    return snapshot(path) if os.path.isdir(path) else None


def temporary_paths(root):
    return [os.path.join(r, name) for r, _, files in os.walk(root) for name in files
            if TEMPORARY.search(name)]


def is_memory_message(message):
    """What the program reports as an exhausted allocation (status 8)."""
    return (message.startswith(("out of memory", "not enough memory")) or
            message.endswith("; out of memory"))


class AllocationFailureTest(TempDirTestCase):
    @classmethod
    def setUpClass(cls):
        assert os.access(FAULTS, os.X_OK), f"{FAULTS} not built"

    def run_faults(self, args, cwd, fail_at=None, switch="TARNEL_FAIL_ALLOCATION"):
        # Beside the run's directory, so that no outcome sees it.
        report = cwd.rstrip("/") + ".report"
        if os.path.exists(report):
            os.remove(report)
        env = dict(os.environ, TARNEL_ALLOCATION_REPORT=report)
        env.pop("TARNEL_FAIL_ALLOCATION", None)
        env.pop("TARNEL_FAIL_WRITE", None)
        if fail_at is not None:
            env[switch] = str(fail_at)
        done = subprocess.run([FAULTS, *args], cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        text = None
        if os.path.exists(report):
            with open(report) as handle:
                text = handle.read()
        return Run(done, text)

    def places(self, seed):
        """One directory per worker, each a copy of seed (or empty)."""
        roots = []
        for index in range(WORKERS):
            root = self.path("walk", str(index))
            shutil.rmtree(root, ignore_errors=True)
            if seed is not None:
                shutil.copytree(seed, root, symlinks=True)
            else:
                os.makedirs(root)
            roots.append(root)
        return roots

    def attempts(self, args, roots, prepare, outcome, sites, switch):
        """Runs the program failing at k = 1 .. sites + 1, each run in a free
        directory of roots, and yields (run, outcome, temporaries, outcome
        once they are removed) in the order of k."""
        free = queue.SimpleQueue()
        for root in roots:
            free.put(root)

        def attempt(k):
            root = free.get()
            try:
                prepare(root)
                run = self.run_faults(args, root, k, switch)
                after, left = outcome(root), temporary_paths(root)
                for path in left:
                    os.remove(path)
                return run, after, left, outcome(root)
            finally:
                free.put(root)

        with concurrent.futures.ThreadPoolExecutor(len(roots)) as pool:
            yield from pool.map(attempt, range(1, sites + 2))

    def walk(self, label, args, prepare, outcome, allowed, check_failure,
             switch="TARNEL_FAIL_ALLOCATION", check_record_left=None, seed=None):
        """Fails each allocation (or, with switch TARNEL_FAIL_WRITE, each
        call that changes the volume) in turn, the runs spread over workers
        that each have a copy of seed to run in. prepare(root) sets a
        worker's directory up for a run (args are relative to it);
        outcome(root) gives what a run left; allowed(message) says whether a
        message may end a failing run; check_failure(k, run, outcome) adds
        the command's own rules for a failing run, in the order of k;
        check_record_left(outcome) the result when a record could not be
        removed (default: the clean run's). Returns the messages seen."""
        writes = switch == "TARNEL_FAIL_WRITE"
        roots = self.places(seed)
        prepare(roots[0])
        clean = self.run_faults(args, roots[0])
        self.assertIn(clean.status, (0, EXIT_FATAL), f"{label}: clean run")
        self.assertEqual(len(clean.error_lines), 0 if clean.status == 0 else 1, f"{label}: clean run")
        self.assertEqual(clean.live, 0, f"{label}: clean run leaves blocks allocated")
        clean_outcome = outcome(roots[0])
        messages, absorbed = set(), []
        self.absorbed = absorbed
        sites = clean.writes if writes else clean.allocations
        results = self.attempts(args, roots, prepare, outcome, sites, switch)
        for k, (run, after, left, after_removal) in enumerate(results, 1):
            with self.subTest(command=label, fail_at=k):
                self.assertIn(run.status, (0, EXIT_FATAL, EXIT_OUT_OF_MEMORY),
                              f"crash or abort: {run.stderr[-2000:]!r}")
                # Standard error holds the failure line alone.
                self.assertLessEqual(len(run.error_lines), 0 if run.status == 0 else 1)
                self.assertEqual(run.live, 0, "blocks left allocated")
                if run.failure is not None and RECORD_LEFT.fullmatch(run.failure):
                    self.assertEqual([p for p in left if not p.endswith(".REC")], [])
                    (check_record_left or (lambda o: self.assertEqual(o, clean_outcome)))(
                        after_removal)
                    messages.add(run.failure)
                    continue
                self.assertEqual([os.path.basename(p) for p in left], [],
                                 "a temporary file is left")
                same = (run.status, run.lines, run.error_lines) == (
                    clean.status, clean.lines, clean.error_lines)
                if k > sites:
                    self.assertTrue(same, run.lines)
                if clean.status != 0 and k == clean.allocations and not writes:
                    # A failing run's last block is its failure line; without
                    # it the line is skipped and the status stays.
                    self.assertEqual((run.status, run.lines, run.error_lines),
                                     (clean.status, clean.lines, []))
                    self.assertEqual(after, clean_outcome)
                    continue
                if same:
                    self.assertEqual(after, clean_outcome, "an absorbed failure changed the result")
                    if k <= sites:
                        absorbed.append(k)
                    continue
                self.assertIsNotNone(run.failure, run.lines)
                # 7zz's status for an exhausted allocation, the fatal one for the rest.
                self.assertEqual(run.status, EXIT_OUT_OF_MEMORY
                                 if is_memory_message(run.failure) else EXIT_FATAL,
                                 run.failure)
                self.assertTrue(allowed(run.failure), run.failure)
                messages.add(run.failure)
                check_failure(k, run, after)
        print(f"\n{label}: {sites} {'write' if writes else 'allocation'} sites walked "
              f"on {len(roots)} workers, {len(absorbed)} of them absorbed without effect",
              file=sys.stderr)
        return messages

    # --- a ---------------------------------------------------------------

    PREVIOUS = b"the archive before this run"

    def create_case(self, label, input_path, clean_line, switch="TARNEL_FAIL_ALLOCATION",
                    switches=()):
        work = self.path("work")

        def prepare(root):
            with open(os.path.join(root, "old.7z"), "wb") as handle:
                handle.write(self.PREVIOUS)

        def allowed(message):
            return (message in CREATE_OWN | OUTPUT_OWN | {ENCODER_MEMORY, BLOCKS_MEMORY, PACKED_MEMORY} or
                    ENTRY_TABLE_MEMORY.fullmatch(message) is not None or
                    COLLECT_SERVICE.fullmatch(message) is not None or
                    WRITE_SERVICE.fullmatch(message) is not None)

        def check_failure(k, run, left):
            self.assertFalse(any(line.startswith("Added ") for line in run.lines), run.lines)
            # The new archive is made beside the old one and renamed into
            # place: whatever fails, the old archive is there byte for byte.
            self.assertEqual(left, self.PREVIOUS)

        prepare(work)
        clean = tarnel("a", *switches, "old.7z", input_path, cwd=work)
        self.assertEqual((clean.error_lines or clean.lines)[-1], clean_line)
        os.remove(os.path.join(work, "old.7z"))
        return self.walk(label, ["a", *switches, "old.7z", input_path], prepare,
                         lambda root: file_bytes(os.path.join(root, "old.7z")), allowed,
                         check_failure, switch, seed=work)

    def test_create_fails_cleanly_at_every_allocation(self):
        make_tree(self.path("work"), {**TREE, **DEEP})
        messages = self.create_case("a docs", "docs", "Added 27 entries (5314 bytes) to old.7z")
        self.assertEqual(CREATE_OWN - messages, set())
        self.assertIn(ENCODER_MEMORY, messages)
        self.assertIn(PACKED_MEMORY, messages)
        self.assertTrue(any(ENTRY_TABLE_MEMORY.fullmatch(m) for m in messages))
        self.create_case("a deep", "deep", "Added 19 entries (4 bytes) to old.7z")
        # The walk fails on its own here; every allocation before that point
        # still fails cleanly, and the old archive is never touched.
        self.create_case("a wide", "wide",
                         "Tarnel: file name holds a lone UTF-16 surrogate: wide/caf\ufffd")

    def test_lzma2_blocks_in_flight_are_as_many_as_memory_holds(self):
        # Two blocks of zeros, which code in a moment, on up to two jobs:
        # memory for fewer blocks at once makes the same archive.
        make_tree(self.path("work"), {"blocks/zeros.bin": bytes(16 << 20 | 100)})
        messages = self.create_case("a -m0=lzma2 -mmt=2", "blocks",
                                    "Added 2 entries (16777316 bytes) to old.7z",
                                    switches=("-m0=lzma2", "-mmt=2"))
        self.assertIn(BLOCKS_MEMORY, messages)
        self.assertNotEqual(self.absorbed, [], "no block's memory may run out")

    def test_create_never_loses_the_old_archive_when_a_write_fails(self):
        make_tree(self.path("work"), TREE)
        messages = self.create_case("a docs, writes", "docs",
                                    "Added 27 entries (5314 bytes) to old.7z", "TARNEL_FAIL_WRITE")
        for start in ("cannot write old.7z", "cannot replace old.7z",
                      "cannot remove the old copy of old.7z"):
            self.assertTrue(any(m.startswith(start) for m in messages), (start, messages))

    # --- l and x ---------------------------------------------------------

    def make_archives(self):
        """A tarnel archive (LZMA1, plain header) and, when 7zz is there, a
        7zz one with LZMA2 data and an LZMA-encoded header."""
        source = self.path("source")
        make_tree(source, TREE)
        archives = {}
        made = tarnel("a", self.path("tarnel.7z"), "docs", cwd=source)
        self.assertEqual(made.status, 0, made.lines)
        archives["tarnel"] = self.path("tarnel.7z")
        if shutil.which("7zz") is not None:
            # 7zz marks empty files in a way tarnel refuses: leave that one out.
            peer = self.path("peer.7z")
            subprocess.run(["7zz", "a", "-t7z", "-bd", "-mmt=1", "-m0=lzma2", "-mhc=on", peer,
                            "docs/a.txt", "docs/blank", "docs/sub"], cwd=source, check=True,
                           stdout=subprocess.DEVNULL)
            archives["7zz"] = peer
        return archives

    @staticmethod
    def decode_stage(message):
        return (message == "out of memory for decompressed data" or
                DICTIONARY_MEMORY.fullmatch(message) is not None)

    def load_allowed(self, message):
        return (message in LOAD_OWN or
                any(p.fullmatch(message) for p in LOAD_MEMORY + [LOAD_SERVICE, DICTIONARY_MEMORY]))

    def test_list_fails_cleanly_at_every_allocation(self):
        for name, archive in self.make_archives().items():
            def check_failure(k, run, left):
                self.assertFalse(any(re.match(r"[DFL] ", line) for line in run.lines), run.lines)

            messages = self.walk(f"l {name}", ["l", archive], lambda root: None,
                                 lambda root: None, self.load_allowed, check_failure)
            self.assertEqual(LOAD_OWN - {"out of memory for decompressed data"} - messages, set())
            for pattern in LOAD_MEMORY:
                self.assertTrue(any(pattern.fullmatch(m) for m in messages), pattern.pattern)

    def test_extract_fails_cleanly_at_every_allocation(self):
        for name, archive in self.make_archives().items():
            for over_earlier in (False, True):
                label = f"x {name}" + (" over its earlier output" if over_earlier else "")
                messages = self.extract_case(label, archive, over_earlier)
                expected = EXTRACT_OWN | (set() if over_earlier else NEW_FILES_OWN)
                self.assertEqual(expected - messages, set())
                self.assertIn("out of memory for decompressed data", messages)
                self.assertTrue(any(DICTIONARY_MEMORY.fullmatch(m) for m in messages))

    def test_extract_never_loses_an_earlier_file_when_a_write_fails(self):
        archive = self.make_archives()["tarnel"]
        for over_earlier in (False, True):
            label = "x tarnel, writes" + (" over its earlier output" if over_earlier else "")
            messages = self.extract_case(label, archive, over_earlier, "TARNEL_FAIL_WRITE")
            self.assertTrue(any(m.startswith("cannot write ") for m in messages), messages)
            if over_earlier:
                self.assertTrue(any(m.startswith("cannot replace ") for m in messages), messages)
            else:
                self.assertTrue(any(m.startswith("cannot create directory ") for m in messages))

    def extract_case(self, label, archive, over_earlier, switch="TARNEL_FAIL_ALLOCATION"):
        expected = self.path("expected")
        shutil.rmtree(expected, ignore_errors=True)
        self.assertEqual(tarnel("x", archive, expected).status, 0)
        complete = snapshot(expected)
        loading = [True]  # until the first failure that only writing can give

        def prepare(root):
            shutil.rmtree(os.path.join(root, "out"), ignore_errors=True)
            if over_earlier:
                shutil.copytree(expected, os.path.join(root, "out", "sub"))

        def allowed(message):
            return (self.load_allowed(message) or message in EXTRACT_OWN | NEW_FILES_OWN | OUTPUT_OWN or
                    WRITE_SERVICE.fullmatch(message) is not None)

        def check_failure(k, run, left):
            written = [line for line in run.lines if re.match(r"(Directory|Extracted) ", line)]
            # Folders decode while files are written; only the header loads first.
            header_only = (self.load_allowed(run.failure) and run.failure not in EXTRACT_OWN and
                           not self.decode_stage(run.failure))
            if written or not self.load_allowed(run.failure):
                loading[0] = False
            if loading[0]:
                self.assertEqual(written, [])
                if over_earlier:
                    self.assertEqual(left, complete)
                else:
                    files = [p for p, v in (left or {}).items() if v != "dir"]
                    self.assertEqual(files, [], "written before the first file was decoded")
                return
            self.assertFalse(header_only, "the header is read after writing began")
            self.check_partial(left or {}, complete, over_earlier)

        return self.walk(label, ["x", archive, "out/sub"], prepare,
                         lambda root: tree_state(os.path.join(root, "out", "sub")), allowed,
                         check_failure, switch,
                         lambda left: self.check_partial(left or {}, complete, over_earlier))

    def check_partial(self, left, complete, over_earlier):
        """Whatever is on disk is part of the clean result: a file whose
        writing failed is not there at all, or, over an earlier output, is
        the earlier file untouched."""
        self.assertEqual(set(left) - set(complete), set(), "unexpected paths")
        changed = [p for p in left if left[p] != complete[p]]
        self.assertEqual(changed, [])
        if over_earlier:
            self.assertEqual(left, complete)

    # --- -t --------------------------------------------------------------

    def test_self_test_fails_cleanly_at_every_allocation(self):
        messages = self.walk("-t", ["-t"], lambda root: None, lambda root: None,
                             lambda message: message in SELF_TEST, lambda k, run, left: None)
        self.assertEqual(SELF_TEST - messages, set())


if __name__ == "__main__":
    unittest.main()
