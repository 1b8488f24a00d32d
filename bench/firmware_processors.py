#!/usr/bin/python3
"""Tarnel.efi in the emulated UEFI Shell on one processor and on several:
the seconds of `a -m0=lzma2` and of `x` of its archive with QEMU's -smp 1
and -smp N (each processor a host thread), one boot each, and the ratios.
Not a test: it judges no figure, but it checks that every run worked (the
archives of both boots are the host's bytes, the extracted trees equal the
input) and exits non-zero when one did not.

    bench/firmware_processors.py [--efi build/Tarnel.efi] [--tarnel build/tarnel]
                                 [--blocks 3] [--text-mib 2] [--literal-mib 0]
                                 [--processors 4]

The tree is --blocks LZMA2 blocks of 16 MiB (the block size of inputs of
4 MiB and more), each --text-mib MiB of text-like lines, then --literal-mib
MiB of bytes drawn from 64 values, and the rest zeros with islands of
noise: emulation codes about 1 MiB of text a second, so that keeps a boot
within a minute or two. The drawn bytes have next to no matches: LZMA codes
them one literal at a time, which is its slowest decoding (x of text or
zeros is bound by the volume's writes instead). A command's seconds are those
between the console's marks of its start and of the next one's.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "scripts"))
import uefi_run  # noqa: E402

import corpora  # noqa: E402

MIB = 1 << 20
BLOCK = 16 * MIB
PACK = "a -m0=lzma2 -mtm=off -mtr=off"
COMMANDS = [f"Tarnel.efi {PACK} fs0:\\bench.7z fs0:\\tree",
            "Tarnel.efi x fs0:\\bench.7z fs0:\\out",
            "Tarnel.efi -v"]
TIMED = ["a -m0=lzma2", "x"]


def fail(message):
    sys.stderr.write(f"firmware_processors: {message}\n")
    sys.exit(1)


SIX_BITS = bytes(b & 0x3F for b in range(256))


def make_tree(parent, blocks, text_mib, literal_mib):
    rng = random.Random(2026)
    root = os.path.join(parent, "tree")
    os.makedirs(root)
    filled = (text_mib + literal_mib) * MIB
    for k in range(blocks):
        data = bytearray(BLOCK)
        data[:text_mib * MIB] = corpora.text_like(rng, text_mib * MIB)
        data[text_mib * MIB:filled] = rng.randbytes(literal_mib * MIB).translate(SIX_BITS)
        for at in range(filled + 4096, BLOCK - 8192, 1 << 20):
            data[at:at + 3000] = rng.randbytes(3000)
        with open(os.path.join(root, f"part{k}.log"), "wb") as handle:
            handle.write(data)
    return root


class CommandClock:
    """A console stream that notes when each command's mark shows."""

    def __init__(self):
        self.text = ""
        self.starts = {}

    def write(self, text):
        self.text = (self.text + text)[-4096:]
        now = time.monotonic()
        for index in range(len(COMMANDS)):
            if index not in self.starts and re.search(rf"{uefi_run.MARKER}{index}\D", self.text):
                self.starts[index] = now

    def flush(self):
        pass

    def seconds(self, index):
        if index not in self.starts or index + 1 not in self.starts:
            fail(f"the console showed no start of command {index} or of the next")
        return self.starts[index + 1] - self.starts[index]


def tree_files(root):
    found = {}
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as handle:
                found[os.path.relpath(path, root)] = handle.read()
    return found


def boot(efi, folder, processors, work, host_archive, tree):
    out = os.path.join(work, f"smp{processors}")
    clock = CommandClock()
    try:
        outcome = uefi_run.run_commands(efi, COMMANDS, folder=folder, out_dir=out, timeout=900,
                                        processors=processors, follow=clock)
    except uefi_run.FirmwareRunError as error:
        fail(f"-smp {processors}: {error}")
    for result in outcome.results:
        if result.status != 0:
            fail(f"-smp {processors}: {result.command} failed:\n{result.output}")
    with open(os.path.join(out, "bench.7z"), "rb") as handle:
        if handle.read() != host_archive:
            fail(f"-smp {processors}: the archive differs from the host's")
    if tree_files(os.path.join(out, "out", "tree")) != tree:
        fail(f"-smp {processors}: x gave back another tree")
    return [clock.seconds(index) for index in range(len(TIMED))]


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--efi", default=os.path.join(TOP, "build", "Tarnel.efi"))
    parser.add_argument("--tarnel", default=os.path.join(TOP, "build", "tarnel"))
    parser.add_argument("--blocks", type=int, default=3, help="blocks of 16 MiB in the tree")
    parser.add_argument("--text-mib", type=int, default=2, help="MiB of text in each block")
    parser.add_argument("--literal-mib", type=int, default=0,
                        help="MiB of each block drawn from 64 byte values (slow to decode)")
    parser.add_argument("--processors", type=int, default=4, help="processors of the second boot")
    args = parser.parse_args()
    for path in (args.efi, args.tarnel):
        if not os.path.isfile(path):
            fail(f"no such file: {path}")
    if (not 1 <= args.text_mib <= 15 or not 0 <= args.literal_mib <= 15 - args.text_mib
            or args.blocks < 1 or args.processors < 2):
        fail("--text-mib must be 1 to 15, --literal-mib 0 to 15 less it, --blocks at least 1, "
             "--processors at least 2")
    return args


def main():
    args = parse_arguments()
    work = tempfile.mkdtemp(prefix="tarnel-bench-mp-")
    try:
        folder = os.path.join(work, "fs0")
        root = make_tree(folder, args.blocks, args.text_mib, args.literal_mib)
        host = os.path.join(work, "host.7z")
        subprocess.run([args.tarnel, *PACK.split(), host, "tree"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        with open(host, "rb") as handle:
            host_archive = handle.read()
        tree = tree_files(root)
        arch = uefi_run.image_arch(args.efi)
        print(f"Tarnel.efi ({arch}) under QEMU, {args.blocks} blocks of 16 MiB "
              f"({args.text_mib} MiB of text, {args.literal_mib} MiB of drawn bytes each), "
              "one boot per row\n")
        one = boot(args.efi, folder, 1, work, host_archive, tree)
        many = boot(args.efi, folder, args.processors, work, host_archive, tree)
        print(f"| command | -smp 1 (s) | -smp {args.processors} (s) | speed-up |")
        print("|---|---:|---:|---:|")
        for name, single, multi in zip(TIMED, one, many):
            print(f"| {name} | {single:.1f} | {multi:.1f} | {single / multi:.2f}x |")
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
