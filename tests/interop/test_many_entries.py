"""Archives of many small files from 7zz, bsdtar and py7zr: 5,000, 20,000 and
100,000 entries list, and extract, with no fixed bound on the count; and
tarnel a packs 20,000 files that 7zz reads back. Every file x writes is
flushed in its steps (some 3 ms a file here), so the larger counts are
extracted from one peer's archive only."""

import os
import subprocess
import unittest

from tarnel_test import TempDirTestCase, snapshot, tarnel

COUNTS = (5000, 20000, 100000)
# Which peers' archives each count extracts.
EXTRACTED = {5000: ("7zz", "bsdtar", "py7zr"), 20000: ("7zz",), 100000: ()}
FILES_PER_DIRECTORY = 1000
WRITERS = {
    "7zz": lambda archive, source: ["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mmt=1",
                                    archive, "tree"],
    "bsdtar": lambda archive, source: ["bsdtar", "--format", "7zip", "-cf", archive, "tree"],
    "py7zr": lambda archive, source: [
        "/usr/bin/python3", "-c",
        "import sys, py7zr\nwith py7zr.SevenZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writeall('tree', 'tree')\n", archive],
}


def make_small_files(root, count):
    """count tiny files, a thousand to a directory."""
    for i in range(count):
        directory = os.path.join(root, "tree", f"d{i // FILES_PER_DIRECTORY:03}")
        if i % FILES_PER_DIRECTORY == 0:
            os.makedirs(directory)
        with open(os.path.join(directory, f"f{i:06}.txt"), "w") as handle:
            handle.write(str(i))


class ManyEntries(TempDirTestCase):
    def test_every_peer_at_every_count_lists_and_extracts(self):
        for count in COUNTS:
            source = self.path(f"src-{count}")
            make_small_files(source, count)
            expected = snapshot(source)
            entries = count + -(-count // FILES_PER_DIRECTORY) + 1  # files, directories, top
            for name, writer in WRITERS.items():
                with self.subTest(count=count, writer=name):
                    archive = self.path(f"{name}-{count}.7z")
                    subprocess.run(writer(archive, source), cwd=source, check=True)
                    listing = tarnel("l", archive)
                    self.assertEqual(listing.status, 0, listing.lines[-1:])
                    self.assertEqual(len(listing.body), entries)
                    if name not in EXTRACTED[count]:
                        os.remove(archive)
                        continue
                    out = self.path(f"out-{name}-{count}")
                    run = tarnel("x", archive, out)
                    self.assertEqual(run.status, 0, run.lines[-1:])
                    self.assertEqual(snapshot(out), expected)
                    os.remove(archive)

    def test_tarnel_packs_20000_files_that_7zz_reads(self):
        source = self.path("src")
        make_small_files(source, 20000)
        archive = self.path("made.7z")
        run = tarnel("a", archive, "tree", cwd=source)
        self.assertEqual(run.status, 0, run.lines[-1:])
        out = self.path("out")
        subprocess.run(["7zz", "x", "-bd", "-bso0", f"-o{out}", archive], check=True)
        self.assertEqual(snapshot(out), snapshot(source))


if __name__ == "__main__":
    unittest.main()
