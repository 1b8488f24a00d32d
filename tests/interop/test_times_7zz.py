"""Times and attributes with 7zz on the other side: 7zz l -slt shows the
times and attributes tarnel stored as it shows those of its own archive of
the same tree; tarnel x of 7zz's archive gives back its times and modes (an
executable stays executable); and tarnel l -slt says what 7zz l -slt says
of 7zz's archives, line for line where both have the line."""

import calendar
import os
import stat
import subprocess
import unittest

from tarnel_test import TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes

WHEN = calendar.timegm((2001, 2, 3, 4, 5, 6)) + 0.5
TREE = {"tree/notes.txt": text_bytes(20000, 1), "tree/tool": b"\x7fELF" + random_bytes(30000, 2),
        "tree/locked.txt": b"locked", "tree/empty": b"", "tree/sub/deep.txt": b"deep",
        "tree/blank/": None}
MODES = {"tree/tool": 0o755, "tree/locked.txt": 0o444, "tree/sub": 0o700}
# Keys both listings have for every entry.
SHARED_KEYS = ("Path", "Size", "Modified", "Attributes", "CRC", "Method")
VARIANTS = {"lzma2": ["-m0=lzma2"], "lzma": ["-m0=lzma:d=3m"], "bcj": ["-mf=BCJ", "-m0=lzma"],
            "bcj2": ["-mf=BCJ2"], "copy": ["-m0=copy"], "arm64": ["-mf=ARM64", "-m0=lzma2"],
            "lc0lp2": ["-m0=lzma:lc0:lp2:pb0"], "not solid": ["-ms=off"],
            "ppmd": ["-m0=PPMd:o=8"]}


def blocks_of(text):
    """{path: {key: value}} of a technical listing (7zz's after its ---------- line)."""
    if "\n----------\n" in text:
        text = text.split("\n----------\n", 1)[1]
    blocks = {}
    for block in text.strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        blocks[fields["Path"].rstrip("/")] = fields
    return blocks


def peer_listing(archive):
    done = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, timeout=120,
                          env={**os.environ, "TZ": "UTC"})
    assert done.returncode == 0, done.stdout
    return blocks_of(done.stdout.decode("utf-8"))


class TimesWith7zzTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        make_tree(self.tmp, TREE)
        for relative, mode in MODES.items():
            os.chmod(self.path(relative), mode)
        for top, directories, files in os.walk(self.path("tree"), topdown=False):
            for name in files + directories:
                os.utime(os.path.join(top, name), (WHEN, WHEN))
        os.utime(self.path("tree"), (WHEN, WHEN))

    def peer_archive(self, name, switches):
        archive = self.path(f"{name.replace(' ', '_')}.7z")
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-mmt=1", *switches, archive, "tree"],
                       cwd=self.tmp, check=True, stdout=subprocess.DEVNULL)
        return archive

    def test_7zz_shows_the_times_and_attributes_tarnel_stored(self):
        self.assertEqual(tarnel("a", "own.7z", "tree", cwd=self.tmp).status, 0)
        own = peer_listing(self.path("own.7z"))
        theirs = peer_listing(self.peer_archive("peer", []))
        self.assertEqual(sorted(own), sorted(theirs))
        for path in theirs:
            with self.subTest(path):
                self.assertEqual(own[path]["Modified"], "2001-02-03 04:05:06.5000000")
                self.assertEqual(own[path]["Modified"], theirs[path]["Modified"])
                self.assertEqual(own[path]["Attributes"], theirs[path]["Attributes"])

    def test_tarnel_gives_back_what_7zz_stored(self):
        archive = self.peer_archive("peer", [])
        run = tarnel("x", archive, "out", cwd=self.tmp)
        self.assertEqual(run.status, 0, run.error_lines)
        for top, directories, files in os.walk(self.path("tree")):
            for name in files + directories:
                source = os.path.join(top, name)
                copy = self.path("out", os.path.relpath(source, self.tmp))
                with self.subTest(os.path.relpath(source, self.tmp)):
                    self.assertEqual(os.stat(copy).st_mtime_ns, os.stat(source).st_mtime_ns)
                    self.assertEqual(stat.S_IMODE(os.stat(copy).st_mode),
                                     stat.S_IMODE(os.stat(source).st_mode))
        self.assertTrue(os.access(self.path("out", "tree", "tool"), os.X_OK))

    def test_7zz_gives_back_what_tarnel_stored(self):
        self.assertEqual(tarnel("a", "own.7z", "tree", cwd=self.tmp).status, 0)
        subprocess.run(["7zz", "x", "-bd", "-oout", "own.7z"], cwd=self.tmp, check=True,
                       stdout=subprocess.DEVNULL)
        for relative in ("tree/tool", "tree/notes.txt", "tree/sub"):
            with self.subTest(relative):
                source, copy = os.stat(self.path(relative)), os.stat(self.path("out", relative))
                self.assertEqual(copy.st_mtime_ns, source.st_mtime_ns)
                self.assertEqual(stat.S_IMODE(copy.st_mode), stat.S_IMODE(source.st_mode))

    def test_technical_listing_says_what_7zz_says(self):
        for name, switches in VARIANTS.items():
            with self.subTest(name):
                archive = self.peer_archive(name, switches)
                run = tarnel("l", "-slt", archive)
                self.assertEqual(run.status, 0, run.error_lines)
                own = blocks_of("\n".join(run.body) + "\n")
                theirs = peer_listing(archive)
                self.assertEqual(list(own), list(theirs))
                for path, fields in theirs.items():
                    for key in SHARED_KEYS:
                        value = fields[key].rstrip("/") if key == "Path" else fields[key]
                        self.assertEqual(own[path][key].rstrip("/") if key == "Path"
                                         else own[path][key], value, (path, key))
                    if "Packed Size" in own[path]:
                        self.assertEqual(own[path]["Packed Size"], fields["Packed Size"],
                                         path)


if __name__ == "__main__":
    unittest.main()
