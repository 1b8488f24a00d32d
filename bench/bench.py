#!/usr/bin/python3
"""Benchmark of tarnel against 7zz on one generated tree: wall time, time
ratio, peak memory and archive size, side by side. Not a test: it prints
figures and judges nothing.

    bench/bench.py [--tarnel build/tarnel] [--size-mib 40] [--repeat 3] [--keep]

Each row is one function in ROWS taking the Context and returning a Row;
extraction and listing rows go there the same way as the creation row.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

SEVEN_ZIP_CREATE = ["7zz", "a", "-t7z", "-m0=lzma:d=4m", "-mx5", "-mmt=1", "-ms=on", "-bd"]
WORDS = (b"firmware volume archive shell boot entry driver table protocol handle "
         b"status buffer device path memory pool image section header offset size "
         b"0x00000000 0xFFFFFFFF EFI_SUCCESS EFI_NOT_FOUND return if else for while").split()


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
    note: str = ""


@dataclass
class Context:
    tarnel: str
    work: str
    tree_parent: str  # holds the tree as its only child
    tree_name: str
    tree_bytes: int
    repeat: int
    archives: dict = field(default_factory=dict)  # tool -> archive path, for later rows


# ---- The generated tree -------------------------------------------------------

def text_like(rng, size):
    lines = []
    total = 0
    while total < size:
        line = b" ".join(rng.choices(WORDS, k=rng.randint(3, 14))) + b"\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


def binary_like(rng, size):
    """Machine code and tables: random runs, repeated records, zero padding."""
    out = bytearray()
    record = rng.randbytes(64)
    while len(out) < size:
        kind = rng.random()
        if kind < 0.45:
            out += rng.randbytes(rng.randint(256, 4096))
        elif kind < 0.8:
            out += record[: rng.randint(16, 64)] * rng.randint(2, 40)
            if rng.random() < 0.1:
                record = rng.randbytes(64)
        else:
            out += bytes(rng.randint(64, 2048))
    return bytes(out[:size])


def make_tree(parent, name, size_mib, seed=2024):
    """About size_mib MiB in a few hundred files: 60 % text, 40 % binary."""
    rng = random.Random(seed)
    root = os.path.join(parent, name)
    total = size_mib * 1024 * 1024
    written = 0
    index = 0
    while written < total:
        directory = os.path.join(root, f"dir{index % 12:02}", f"sub{index % 5}")
        os.makedirs(directory, exist_ok=True)
        size = min(total - written, rng.choice([700, 2000, 9000, 30000, 150000, 600000, 2500000]))
        if index % 5 < 3:
            path, data = os.path.join(directory, f"file{index:04}.txt"), text_like(rng, size)
        else:
            path, data = os.path.join(directory, f"file{index:04}.bin"), binary_like(rng, size)
        with open(path, "wb") as handle:
            handle.write(data)
        written += size
        index += 1
    os.makedirs(os.path.join(root, "empty-dir"), exist_ok=True)
    open(os.path.join(root, "empty-file"), "wb").close()
    return written


# ---- Measuring one process ------------------------------------------------------

def measure(command, cwd):
    """Wall time and the peak resident set of exactly this command. GNU time
    measures it: a child forked from this Python process would report
    Python's own size as its peak (exec keeps the high-water mark)."""
    start = time.perf_counter()
    completed = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if completed.returncode != 0:
        sys.exit(f"failed ({completed.returncode}): {' '.join(command)}")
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

    def remove_peer():  # 7zz would update an existing archive instead of writing a new one
        if os.path.exists(peer_archive):
            os.remove(peer_archive)

    ours = best_of(ctx.repeat, [ctx.tarnel, "a", tarnel_archive, ctx.tree_name], ctx.tree_parent)
    peer = best_of(ctx.repeat, SEVEN_ZIP_CREATE + [peer_archive, ctx.tree_name], ctx.tree_parent,
                   before=remove_peer)
    ours.size = os.path.getsize(tarnel_archive)
    peer.size = os.path.getsize(peer_archive)
    ctx.archives = {"tarnel": tarnel_archive, "7zz": peer_archive}
    return Row("a (create)", ours, peer, "7zz " + " ".join(SEVEN_ZIP_CREATE[2:-1]))


def row_extract(ctx):
    """Both tools extract the same archive: the one tarnel wrote, which 7zz
    reads too (7zz's own marks empty files in a way tarnel refuses)."""
    archive = ctx.archives["tarnel"]
    outputs = {tool: os.path.join(ctx.work, f"x-{tool}") for tool in ("tarnel", "7zz")}

    def clear(tool):
        return lambda: shutil.rmtree(outputs[tool], True)

    ours = best_of(ctx.repeat, [ctx.tarnel, "x", archive, outputs["tarnel"]], ctx.work,
                   before=clear("tarnel"))
    peer = best_of(ctx.repeat, ["7zz", "x", "-bd", "-y", "-mmt=1", f"-o{outputs['7zz']}", archive],
                   ctx.work, before=clear("7zz"))
    return Row("x (extract)", ours, peer, "same archive (tarnel's) for both")


def row_list(ctx):
    archive = ctx.archives["tarnel"]
    ours = best_of(ctx.repeat, [ctx.tarnel, "l", archive], ctx.work)
    peer = best_of(ctx.repeat, ["7zz", "l", archive], ctx.work)
    return Row("l (list)", ours, peer)


ROWS = [row_create, row_extract, row_list]


# ---- Output -----------------------------------------------------------------------

def mib(value):
    return f"{value / (1024 * 1024):8.2f}"


def print_table(ctx, rows):
    print(f"tree: {ctx.tree_bytes} bytes ({mib(ctx.tree_bytes).strip()} MiB) in "
          f"{sum(len(files) for _, _, files in os.walk(ctx.tree_parent))} files; "
          f"best of {ctx.repeat}")
    header = (f"{'row':<12} {'tarnel s':>9} {'7zz s':>9} {'ratio':>6} "
              f"{'tarnel MiB':>11} {'7zz MiB':>9} {'tarnel size':>12} {'7zz size':>12}")
    print(header)
    print("-" * len(header))
    for row in rows:
        ratio = row.tarnel.seconds / row.peer.seconds if row.peer.seconds > 0 else float("inf")
        sizes = ("" if row.tarnel.size is None else f"{row.tarnel.size:12}",
                 "" if row.peer.size is None else f"{row.peer.size:12}")
        print(f"{row.name:<12} {row.tarnel.seconds:9.3f} {row.peer.seconds:9.3f} {ratio:6.2f} "
              f"{mib(row.tarnel.peak_kib * 1024):>11} {mib(row.peer.peak_kib * 1024):>9} "
              f"{sizes[0]:>12} {sizes[1]:>12}")
    for row in rows:
        if row.note:
            print(f"  {row.name}: {row.note}")


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarnel", default=os.environ.get("TARNEL", os.path.join(top, "build", "tarnel")))
    parser.add_argument("--size-mib", type=int, default=40)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    if not os.access(args.tarnel, os.X_OK):
        sys.exit(f"no tarnel binary at {args.tarnel} (use --tarnel)")
    if shutil.which("7zz") is None:
        sys.exit("7zz not found")
    if not 1 <= args.size_mib <= 120:
        sys.exit("--size-mib must be 1 to 120: tarnel archives at most 128 MiB")

    work = tempfile.mkdtemp(prefix="tarnel-bench-")
    try:
        parent = os.path.join(work, "input")
        tree_bytes = make_tree(parent, "tree", args.size_mib)
        ctx = Context(os.path.abspath(args.tarnel), work, parent, "tree", tree_bytes, args.repeat)
        print_table(ctx, [row(ctx) for row in ROWS])
    finally:
        if args.keep:
            print(f"work directory kept: {work}")
        else:
            shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
