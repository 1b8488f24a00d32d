#!/usr/bin/python3
"""Benchmark of tarnel against 7zz on four trees (a generated one, a copy of
real system files, many small files, executables): create (one LZMA1 stream
on one thread; LZMA2 blocks on --threads), extract and list times, peak
memory, archive size and the tarnel/7zz ratios, one markdown table per tree
and the ratios of all side by side, each row naming the thread counts. Not a test: it
judges no figure, but it checks that every measured run worked (extracted
trees equal the input, the listing names every entry) and exits non-zero
when one did not.

    bench/bench.py [--tarnel build/tarnel] [--corpus all|generated|system|small|binaries]
                   [--size-mib 64] [--system-mib 64] [--repeat 3]
                   [--create-repeat 2] [--threads 4] [--first-core 0] [--keep]

Each row is one function in ROWS taking the Context and returning a Row.
"""

import argparse
import hashlib
import os
import platform
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

import corpora

SEVEN_ZIP_CREATE = ["7zz", "a", "-t7z", "-m0=lzma:d=4m", "-mx5", "-mmt=1", "-ms=on", "-bd"]
LISTING_LINE = re.compile(r"^([DF]) +(-|\d+) (.*)$")
BANNER_LINES = 2


@dataclass
class Measurement:
    seconds: float
    peak_kib: int
    size: int = None  # bytes of the archive written, when the row writes one


@dataclass
class Row:
    name: str
    tarnel: Measurement
    peer: Measurement
    repeat: int
    note: str = ""


@dataclass
class Context:
    tarnel: str
    work: str  # this corpus's own directory for archives and outputs
    corpus: corpora.Corpus
    snapshot: dict  # archive name -> ("D",) or ("F", size, sha256)
    repeat: int
    create_repeat: int
    threads: int  # of the multi-threaded rows, pinned to that many cores
    first_core: int = 0  # where the pinned cores begin
    archives: dict = field(default_factory=dict)  # tool -> archive path, for later rows
    single_thread_create: Measurement = None  # 7zz a at tarnel's settings, one thread


def fail(message):
    sys.exit(f"bench: {message}")


def progress(message):
    print(message, file=sys.stderr, flush=True)


# ---- Trees as the archive names them ------------------------------------------

def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def snapshot(parent):
    """Every directory and file below parent, keyed by the name an archive
    made from inside parent gives it ("tree/", "tree/a/b.txt")."""
    entries = {}
    for directory, subdirectories, files in os.walk(parent):
        subdirectories.sort()
        relative = os.path.relpath(directory, parent)
        if relative != ".":
            entries[relative + "/"] = ("D",)
        for name in files:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                entries[os.path.relpath(path, parent)] = ("?",)
            else:
                entries[os.path.relpath(path, parent)] = ("F", os.path.getsize(path), file_digest(path))
    return entries


def compare_trees(expected, actual, what):
    if expected == actual:
        return
    missing = sorted(set(expected) - set(actual))
    extra = sorted(set(actual) - set(expected))
    changed = sorted(name for name in set(expected) & set(actual) if expected[name] != actual[name])
    fail(f"{what} differs from the input: {len(missing)} missing {missing[:3]}, "
         f"{len(extra)} extra {extra[:3]}, {len(changed)} changed {changed[:3]}")


def check_listing(ctx, archive):
    """tarnel l names every entry once, with its kind and size."""
    completed = subprocess.run([ctx.tarnel, "l", archive], stdout=subprocess.PIPE)
    if completed.returncode != 0:
        fail(f"tarnel l {archive} failed")
    listed = []
    for line in completed.stdout.decode().splitlines()[BANNER_LINES:]:
        match = LISTING_LINE.match(line)
        if match is None:
            fail(f"tarnel l printed an unexpected line: {line!r}")
        listed.append((match[1], match[2], match[3]))
    expected = [("D", "-", name) if kind[0] == "D" else ("F", str(kind[1]), name)
                for name, kind in ctx.snapshot.items()]
    if sorted(listed) != sorted(expected):
        fail(f"tarnel l lists {len(listed)} entries, the input has {len(expected)}, or they differ")


# ---- Measuring one process ------------------------------------------------------

def measure(command, cwd):
    """Wall time and the peak resident set of exactly this command. GNU time
    measures it: a child forked from this Python process would report
    Python's own size as its peak (exec keeps the high-water mark)."""
    start = time.perf_counter()
    completed = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if completed.returncode != 0:
        last = completed.stdout.decode(errors="replace").strip().splitlines()[-1:]
        fail(f"failed ({completed.returncode}): {' '.join(command)}: {' '.join(last)}")
    peak_kib = int(completed.stderr.decode().strip().splitlines()[-1])
    return Measurement(seconds, peak_kib)


def best_of(repeat, command, cwd, before=None):
    best = None
    for _ in range(repeat):
        if before is not None:
            before()
        result = measure(command, cwd)
        if best is None or result.seconds < best.seconds:
            best = result
    return best


# ---- Rows -----------------------------------------------------------------------

def row_create(ctx):
    tarnel_archive = os.path.join(ctx.work, "tarnel.7z")
    peer_archive = os.path.join(ctx.work, "7zz.7z")
    tree = ctx.corpus.name

    def remove_peer():  # 7zz would update an existing archive instead of writing a new one
        if os.path.exists(peer_archive):
            os.remove(peer_archive)

    ours = best_of(ctx.create_repeat, [ctx.tarnel, "a", tarnel_archive, tree], ctx.corpus.parent)
    peer = best_of(ctx.create_repeat, SEVEN_ZIP_CREATE + [peer_archive, tree], ctx.corpus.parent,
                   before=remove_peer)
    ours.size = os.path.getsize(tarnel_archive)
    peer.size = os.path.getsize(peer_archive)
    ctx.archives = {"tarnel": tarnel_archive, "7zz": peer_archive}
    ctx.single_thread_create = peer
    return Row("a (create), 1 thread", ours, peer, ctx.create_repeat,
               "7zz " + " ".join(SEVEN_ZIP_CREATE[2:-1]))


def pinned(ctx, command):
    """command on the first ctx.threads cores, as a machine with that many."""
    return ["taskset", "-c", f"{ctx.first_core}-{ctx.first_core + ctx.threads - 1}", *command]


def row_create_blocks(ctx):
    """tarnel's LZMA2 blocks against 7zz's defaults, both on ctx.threads."""
    tarnel_archive = os.path.join(ctx.work, "tarnel-lzma2.7z")
    peer_archive = os.path.join(ctx.work, "7zz-default.7z")
    tree = ctx.corpus.name

    def remove_peer():
        if os.path.exists(peer_archive):
            os.remove(peer_archive)

    ours = best_of(ctx.create_repeat, pinned(ctx, [ctx.tarnel, "a", "-m0=lzma2",
                                                   f"-mmt={ctx.threads}", tarnel_archive, tree]),
                   ctx.corpus.parent)
    peer = best_of(ctx.create_repeat, pinned(ctx, ["7zz", "a", "-t7z", f"-mmt={ctx.threads}", "-bd",
                                                   peer_archive, tree]),
                   ctx.corpus.parent, before=remove_peer)
    ours.size = os.path.getsize(tarnel_archive)
    peer.size = os.path.getsize(peer_archive)
    ctx.archives.update({"tarnel-lzma2": tarnel_archive, "7zz-default": peer_archive})
    single = ctx.single_thread_create
    return Row(f"a -m0=lzma2, {ctx.threads} threads", ours, peer, ctx.create_repeat,
               f"7zz a -mmt={ctx.threads} (its defaults); against 7zz at tarnel's settings "
               f"on 1 thread: time {ratio(ours.seconds, single.seconds)}, "
               f"size {ratio(ours.size, single.size)}")


def extract_with_both(ctx, archive, threads=1, switches=()):
    """Best runs of tarnel x and 7zz x of one archive, on threads cores and
    both with as many threads and these switches; the last run of each must
    give back the input tree."""
    outputs = {tool: os.path.join(ctx.work, f"x-{tool}") for tool in ("tarnel", "7zz")}

    def clear(tool):
        return lambda: shutil.rmtree(outputs[tool], True)

    cores = Context(**{**ctx.__dict__, "threads": threads})
    ours = best_of(ctx.repeat, pinned(cores, [ctx.tarnel, "x", f"-mmt={threads}", *switches,
                                              archive, outputs["tarnel"]]),
                   ctx.work, before=clear("tarnel"))
    peer = best_of(ctx.repeat, pinned(cores, ["7zz", "x", "-bd", "-y", f"-mmt={threads}",
                                              *switches, f"-o{outputs['7zz']}", archive]),
                   ctx.work, before=clear("7zz"))
    for tool, output in outputs.items():
        compare_trees(ctx.snapshot, snapshot(output), f"the tree {tool} x extracted")
        shutil.rmtree(output, True)
    return ours, peer


def row_extract(ctx):
    """Both tools extract the same archive: the one tarnel wrote. The last run
    of each must give back the input tree."""
    ours, peer = extract_with_both(ctx, ctx.archives["tarnel"])
    return Row("x (extract), 1 core", ours, peer, ctx.repeat,
               "same archive (tarnel's LZMA1) for both, 7zz -mmt=1")


def row_extract_blocks_one(ctx):
    ours, peer = extract_with_both(ctx, ctx.archives["tarnel-lzma2"], 1)
    return Row("x of -m0=lzma2, 1 core", ours, peer, ctx.repeat,
               "same archive (tarnel's LZMA2 blocks) for both, tarnel and 7zz -mmt=1")


def row_extract_blocks(ctx):
    ours, peer = extract_with_both(ctx, ctx.archives["tarnel-lzma2"], ctx.threads)
    return Row(f"x of -m0=lzma2, {ctx.threads} cores", ours, peer, ctx.repeat,
               f"same archive (tarnel's LZMA2 blocks) for both, tarnel and 7zz "
               f"-mmt={ctx.threads}")


def extract_peer_archive(ctx, name, switches, read_switches=()):
    """Both tools extract an archive 7zz writes with these switches (and
    read_switches, which x takes too); the number of its folders."""
    archive = os.path.join(ctx.work, f"7zz-{name}.7z")
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["7zz", "a", "-t7z", "-mmt=1", "-bd", *switches, *read_switches, archive,
                    ctx.corpus.name], cwd=ctx.corpus.parent, check=True, stdout=subprocess.DEVNULL)
    listed = subprocess.run(["7zz", "l", "-slt", *read_switches, archive], check=True,
                            capture_output=True, text=True).stdout
    folders = len({line for line in listed.splitlines() if line.startswith("Block = ")})
    ours, peer = extract_with_both(ctx, archive, switches=read_switches)
    return ours, peer, folders


def row_extract_peer_default(ctx):
    """The archive 7zz wrote with its defaults on ctx.threads: on a tree with
    executables it has several folders, the executables' behind a branch
    filter."""
    archive = ctx.archives["7zz-default"]
    listed = subprocess.run(["7zz", "l", "-slt", archive], check=True, capture_output=True,
                            text=True).stdout
    folders = len({line for line in listed.splitlines() if line.startswith("Block = ")})
    ours, peer = extract_with_both(ctx, archive, ctx.threads)
    return Row(f"x (7zz default), {ctx.threads} cores", ours, peer, ctx.repeat,
               f"7zz's default archive (a -mmt={ctx.threads}), {folders} folders, "
               f"7zz x -mmt={ctx.threads}")


def row_extract_method(method, switches, read_switches=()):
    """A row of x over 7zz's archive of the tree with one method."""
    def row(ctx):
        ours, peer, _ = extract_peer_archive(ctx, method, switches, read_switches)
        shown = switches + (["-p(a password made for this run)"] if read_switches else [])
        return Row(f"x (7zz {method})", ours, peer, ctx.repeat, "7zz " + " ".join(shown))
    return row


# The encrypted archive's password: made for this run, never written down.
PASSWORD = secrets.token_urlsafe(12)
METHOD_ROWS = [row_extract_method(method, switches, *rest) for method, switches, *rest in (
    ("Deflate", ["-m0=Deflate"]), ("Deflate64", ["-m0=Deflate64"]), ("BZip2", ["-m0=BZip2"]),
    ("Delta", ["-m0=Delta:4", "-m1=LZMA2"]), ("PPMd", ["-m0=PPMd"]),
    ("RISC-V", ["-mf=RISCV", "-m0=LZMA2"]),
    ("AES-256", ["-m0=LZMA2"], [f"-p{PASSWORD}"]))]


def row_list(ctx):
    archive = ctx.archives["tarnel"]
    ours = best_of(ctx.repeat, [ctx.tarnel, "l", archive], ctx.work)
    peer = best_of(ctx.repeat, ["7zz", "l", archive], ctx.work)
    check_listing(ctx, archive)
    return Row("l (list), 1 thread", ours, peer, ctx.repeat, "same archive (tarnel's) for both")


ROWS = [row_create, row_create_blocks, row_extract, row_extract_blocks_one, row_extract_blocks,
        row_extract_peer_default,
        *METHOD_ROWS, row_list]


# ---- Output -----------------------------------------------------------------------

def mib(value):
    return f"{value / (1024 * 1024):.2f}"


def ratio(ours, theirs):
    return f"{ours / theirs:.2f}" if theirs > 0 else "-"


def print_table(ctx, rows):
    files = [kind for kind in ctx.snapshot.values() if kind[0] == "F"]
    data = sum(kind[1] for kind in files)
    print(f"### {ctx.corpus.title}: {data} bytes ({mib(data)} MiB), {len(files)} files, "
          f"{len(ctx.snapshot) - len(files)} directories")
    print()
    print(f"{ctx.corpus.source}.")
    print()
    print("| row | best of | tarnel s | 7zz s | ratio | tarnel peak MiB | 7zz peak MiB | ratio "
          "| tarnel archive bytes | 7zz archive bytes | ratio |")
    print("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for row in rows:
        ours, peer = row.tarnel, row.peer
        sizes = ["-", "-", "-"]
        if ours.size is not None:
            sizes = [str(ours.size), str(peer.size), ratio(ours.size, peer.size)]
        print(f"| {row.name} | {row.repeat} | {ours.seconds:.3f} | {peer.seconds:.3f} "
              f"| {ratio(ours.seconds, peer.seconds)} | {mib(ours.peak_kib * 1024)} "
              f"| {mib(peer.peak_kib * 1024)} | {ratio(ours.peak_kib, peer.peak_kib)} "
              f"| {' | '.join(sizes)} |")
    print()
    print("| row | tarnel µs/entry | 7zz µs/entry | tarnel peak bytes/entry "
          "| 7zz peak bytes/entry |")
    print("|---|--:|--:|--:|--:|")
    count = len(ctx.snapshot)
    for row in rows:
        print(f"| {row.name} | {row.tarnel.seconds * 1e6 / count:.1f} "
              f"| {row.peer.seconds * 1e6 / count:.1f} "
              f"| {row.tarnel.peak_kib * 1024 / count:.0f} | {row.peer.peak_kib * 1024 / count:.0f} |")
    print()
    for row in rows:
        if row.note:
            print(f"- {row.name}: {row.note}")
    print(f"- checked: tarnel x and 7zz x gave back the input tree byte for byte; "
          f"tarnel l listed all {len(ctx.snapshot)} entries with their sizes")
    print()


def print_ratios(results):
    """tarnel/7zz of every row of every tree side by side: time, then peak."""
    names = [row.name for row in results[0][1]]
    print("### tarnel / 7zz, time and peak memory")
    print()
    print("| row | " + " | ".join(title for title, _ in results) + " |")
    print("|---|" + "--:|" * len(results))
    for index, name in enumerate(names):
        cells = [f"{ratio(rows[index].tarnel.seconds, rows[index].peer.seconds)} / "
                 f"{ratio(rows[index].tarnel.peak_kib, rows[index].peer.peak_kib)}"
                 for _, rows in results]
        print(f"| {name} | " + " | ".join(cells) + " |")
    print()


def print_preamble(args, tarnel):
    version = subprocess.run([tarnel, "-v"], stdout=subprocess.PIPE).stdout.decode().splitlines()
    peer = subprocess.run(["7zz"], stdout=subprocess.PIPE).stdout.decode().strip().splitlines()
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.machine())
    print("## tarnel against 7zz")
    print()
    print(f"- tarnel: {tarnel} ({version[0] if version else '?'})")
    print(f"- 7zz: {peer[0] if peer else '?'}")
    print(f"- machine: {cpu}, {os.cpu_count()} cores; rows that name cores or threads run "
          f"both tools pinned to that many cores from core {args.first_core}, the others "
          f"single-threaded")
    print(f"- times are wall seconds of the whole process, best of {args.create_repeat} for a "
          f"(create) and of {args.repeat} for x and l; peaks are the maximum resident set "
          f"that GNU time reports; ratios are tarnel / 7zz")
    print()


# ---- Main -------------------------------------------------------------------------

CORPORA = ("generated", "system", "small", "binaries", "many")


def make_corpus(which, args, parent):
    if which == "generated":
        return corpora.make_generated(parent, "tree", args.size_mib)
    if which == "small":
        return corpora.make_small_files(parent, "small")
    if which == "binaries":
        return corpora.make_binaries(parent, "binaries", args.system_mib)
    if which == "many":
        return corpora.make_many_files(parent, "many", args.many_entries)
    return corpora.make_system(parent, "system", args.system_mib)


def run_corpus(which, args, tarnel, work):
    corpus_work = os.path.join(work, which)
    parent = os.path.join(corpus_work, "input")
    os.makedirs(parent)
    progress(f"bench: preparing the {which} tree")
    corpus = make_corpus(which, args, parent)
    entries = snapshot(parent)
    if which != "many" and len(entries) > corpora.MAX_ENTRIES:
        fail(f"the {which} tree has {len(entries)} entries, more than {corpora.MAX_ENTRIES}")
    ctx = Context(tarnel, corpus_work, corpus, entries, args.repeat, args.create_repeat,
                  args.threads, first_core=args.first_core)
    rows = []
    for row in ROWS:
        progress(f"bench: {which}: {row.__name__}")
        rows.append(row(ctx))
    print_table(ctx, rows)
    sys.stdout.flush()
    return ctx.corpus.title, rows


def parse_arguments():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarnel", default=os.environ.get("TARNEL", os.path.join(top, "build", "tarnel")))
    parser.add_argument("--corpus", choices=["all", *CORPORA], default="all")
    parser.add_argument("--size-mib", type=int, default=64, help="size of the generated tree")
    parser.add_argument("--system-mib", type=int, default=64,
                        help="most bytes of system files and of binaries")
    parser.add_argument("--many-entries", type=int, default=20000,
                        help="files of the many-entries tree")
    parser.add_argument("--repeat", type=int, default=3, help="runs of x and l, best kept")
    parser.add_argument("--create-repeat", type=int, default=2,
                        help="runs of a, best kept (one takes about 30 s per tool at 64 MiB)")
    parser.add_argument("--threads", type=int, default=min(4, os.cpu_count() or 1),
                        help="threads and pinned cores of the multi-threaded rows")
    parser.add_argument("--first-core", type=int, default=0,
                        help="the first of the pinned cores (others may be busy)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    if not os.access(args.tarnel, os.X_OK):
        fail(f"no tarnel binary at {args.tarnel} (use --tarnel)")
    if (shutil.which("7zz") is None or shutil.which("taskset") is None
            or not os.access("/usr/bin/time", os.X_OK)):
        fail("needs 7zz, taskset and GNU time (/usr/bin/time)")
    for name in ("size_mib", "system_mib"):
        if not 1 <= getattr(args, name) <= corpora.MAX_MIB:
            fail(f"--{name.replace('_', '-')} must be 1 to {corpora.MAX_MIB}: "
                 f"the bench's own bound")
    if args.repeat < 1 or args.create_repeat < 1:
        fail("--repeat and --create-repeat must be at least 1")
    if not 1 <= args.threads <= (os.cpu_count() or 1):
        fail(f"--threads must be 1 to {os.cpu_count()}, the cores of this machine")
    if not 0 <= args.first_core <= (os.cpu_count() or 1) - args.threads:
        fail(f"--first-core must leave --threads cores of the {os.cpu_count()} of this machine")
    return args


def main():
    args = parse_arguments()
    tarnel = os.path.abspath(args.tarnel)
    work = tempfile.mkdtemp(prefix="tarnel-bench-")
    try:
        print_preamble(args, tarnel)
        results = [run_corpus(which, args, tarnel, work)
                   for which in (CORPORA if args.corpus == "all" else [args.corpus])]
        print_ratios(results)
    finally:
        if args.keep:
            print(f"work directory kept: {work}")
        else:
            shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
