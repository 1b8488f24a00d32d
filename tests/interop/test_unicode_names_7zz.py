"""Names beyond ASCII between tarnel and 7zz: 7zz lists and extracts the
names tarnel a wrote as the same names, byte for byte, and tarnel reads the
names 7zz writes for the same tree."""

import os
import subprocess
import unittest

from tarnel_test import TempDirTestCase, make_tree, snapshot, tarnel
from unicode_tree import LISTED, TREE

# 7zz turns names into the locale's encoding: make it UTF-8 whatever the
# environment says.
PEER_ENV = dict(os.environ, LC_ALL="C.UTF-8")


def run_7zz(*args, cwd=None):
    done = subprocess.run(["7zz", *args], cwd=cwd, env=PEER_ENV, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=600)
    assert done.returncode == 0, done.stdout
    return done.stdout


def slt_paths(archive):
    """Each entry's path, in the order 7zz l -slt gives, directories with '/'."""
    body = run_7zz("l", "-slt", archive).decode("utf-8").split("\n----------\n", 1)[1]
    paths = []
    for block in body.strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        directory = fields.get("Folder") == "+"
        paths.append(fields["Path"] + ("/" if directory else ""))
    return paths


def names_on_disk(root):
    """Every path below root as the bytes the file system holds."""
    top = os.fsencode(root)
    return sorted(os.path.join(os.fsencode(dirpath), name)[len(top) + 1:]
                  for dirpath, dirs, files in os.walk(top) for name in dirs + files)


EXPECTED_NAMES = sorted(line[15:].rstrip("/").encode("utf-8") for line in LISTED)


class UnicodeNamesWith7zz(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.source = self.path("src")
        make_tree(self.source, TREE)

    def test_7zz_reads_the_names_tarnel_writes(self):
        archive = self.path("u.7z")
        run = tarnel("a", archive, "intl", cwd=self.source)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(slt_paths(archive), [line[15:] for line in LISTED])
        out = self.path("out")
        run_7zz("x", "-bd", "-y", f"-o{out}", archive)
        self.assertEqual(names_on_disk(out), EXPECTED_NAMES)
        self.assertEqual(snapshot(out), snapshot(self.source))

    def test_tarnel_reads_the_names_7zz_writes(self):
        archive = self.path("peer.7z")
        run_7zz("a", "-t7z", "-bd", "-mmt=1", "-m0=lzma2", "-mhc=on", archive, "intl",
                cwd=self.source)
        listed = tarnel("l", archive)
        self.assertEqual(listed.status, 0, listed.lines)
        self.assertEqual(sorted(line[15:] for line in listed.body), sorted(slt_paths(archive)))
        out = self.path("out")
        run = tarnel("x", archive, out)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(names_on_disk(out), EXPECTED_NAMES)
        self.assertEqual(snapshot(out), snapshot(self.source))


if __name__ == "__main__":
    unittest.main()
