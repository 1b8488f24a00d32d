"""Archives that 7zz, bsdtar and py7zr write with their usual settings, over a
tree holding executables, empty files, empty directories and a symbolic link:
tarnel l lists what 7zz l -slt lists, and tarnel x gives the tree back byte
for byte, the link skipped with its own line."""

import glob
import os
import shutil
import subprocess
import unittest

from tarnel_test import (TempDirTestCase, make_tree, random_bytes, snapshot, tarnel, text_bytes,
                         throwaway_password)
from test_list_7zz import slt_entries, tarnel_entries

BUILD = os.environ.get("TARNEL_BUILD", "")
LINK = "tree/link-to-readme"


def executables():
    """Real programs of several architectures, the kinds 7zz gives a filter."""
    found = ["/usr/bin/xz", "/usr/bin/7zz", "/usr/lib/x86_64-linux-gnu/libc.so.6"]
    found += sorted(glob.glob("/usr/aarch64-linux-gnu/lib/libc.so.6"))
    found += sorted(glob.glob(os.path.join(BUILD, "**", "Tarnel.efi"), recursive=True))
    return [path for path in found if os.path.isfile(path)]


# A throwaway password of the writers named "encrypted".
PASSWORD = throwaway_password("peer", " \u00fc")


def py7zr_writer(filters, extra=""):
    return ["/usr/bin/python3", "-c",
            "import sys, py7zr\n"
            f"filters = {filters}\n"
            f"with py7zr.SevenZipFile(sys.argv[1], 'w', filters=filters{extra}) as z:\n"
            "    z.writeall('tree', 'tree')\n"]


SEVEN_ZZ = ["7zz", "a", "-t7z", "-bd", "-mmt=1", "-snl"]
WRITERS = {
    "7zz default": SEVEN_ZZ,
    "7zz one folder per file": SEVEN_ZZ + ["-ms=off"],
    "7zz solid per extension": SEVEN_ZZ + ["-ms=e"],
    "7zz stored": SEVEN_ZZ + ["-mx0"],
    "7zz LZMA with end markers": SEVEN_ZZ + ["-m0=lzma:eos"],
    "7zz BCJ2": SEVEN_ZZ + ["-mf=BCJ2"],
    # BCJ2 alone: one coder fed by four packed streams.
    "7zz BCJ2 stored": SEVEN_ZZ + ["-m0=BCJ2"],
    "7zz ARM64": SEVEN_ZZ + ["-mf=ARM64"],
    "7zz RISC-V": SEVEN_ZZ + ["-mf=RISCV"],
    "7zz ARM": SEVEN_ZZ + ["-mf=ARM"],
    "7zz ARM Thumb": SEVEN_ZZ + ["-mf=ARMT"],
    "7zz PowerPC": SEVEN_ZZ + ["-mf=PPC"],
    "7zz SPARC": SEVEN_ZZ + ["-mf=SPARC"],
    "7zz IA-64": SEVEN_ZZ + ["-mf=IA64"],
    "7zz all times": SEVEN_ZZ + ["-mtc=on", "-mta=on"],
    "7zz Deflate": SEVEN_ZZ + ["-m0=Deflate"],
    "7zz Deflate64": SEVEN_ZZ + ["-m0=Deflate64"],
    "7zz Deflate, fastest": SEVEN_ZZ + ["-m0=Deflate", "-mx1"],
    "7zz BZip2": SEVEN_ZZ + ["-m0=BZip2"],
    "7zz BZip2, 100k blocks": SEVEN_ZZ + ["-m0=BZip2:d=100k", "-ms=off"],
    "7zz PPMd": SEVEN_ZZ + ["-m0=PPMd"],
    # The executables fill the model again and again: it restarts.
    "7zz PPMd, order 32 in 1 MiB": SEVEN_ZZ + ["-m0=PPMd:o=32:mem=1m"],
    "7zz PPMd, order 2 in 64 KiB, one folder per file": SEVEN_ZZ + ["-m0=PPMd:o=2:mem=64k",
                                                                    "-ms=off"],
    "7zz Delta filter": SEVEN_ZZ + ["-mf=Delta:4"],
    "7zz Delta and LZMA2": SEVEN_ZZ + ["-m0=Delta:2", "-m1=LZMA2"],
    "7zz encrypted": SEVEN_ZZ + [f"-p{PASSWORD}"],
    "7zz encrypted headers": SEVEN_ZZ + [f"-p{PASSWORD}", "-mhe=on"],
    "7zz encrypted, stored": SEVEN_ZZ + [f"-p{PASSWORD}", "-mx0"],
    "7zz encrypted BCJ2": SEVEN_ZZ + [f"-p{PASSWORD}", "-mf=BCJ2", "-mhe=on"],
    "bsdtar default": ["bsdtar", "--format", "7zip", "-cf"],
    "bsdtar lzma2": ["bsdtar", "--format", "7zip", "--options", "7zip:compression=lzma2", "-cf"],
    "bsdtar store": ["bsdtar", "--format", "7zip", "--options", "7zip:compression=store", "-cf"],
    "bsdtar bzip2": ["bsdtar", "--format", "7zip", "--options", "7zip:compression=bzip2", "-cf"],
    "bsdtar ppmd": ["bsdtar", "--format", "7zip", "--options", "7zip:compression=ppmd", "-cf"],
    "bsdtar deflate": ["bsdtar", "--format", "7zip", "--options", "7zip:compression=deflate",
                       "-cf"],
    "py7zr default": py7zr_writer("None"),
    "py7zr bzip2": py7zr_writer("[{'id': py7zr.FILTER_BZIP2}]"),
    "py7zr deflate": py7zr_writer("[{'id': py7zr.FILTER_DEFLATE}]"),
    "py7zr delta": py7zr_writer("[{'id': py7zr.FILTER_DELTA, 'dist': 3}, "
                                "{'id': py7zr.FILTER_LZMA2}]"),
    "py7zr copy": py7zr_writer("[{'id': py7zr.FILTER_COPY}]"),
    "py7zr encrypted": py7zr_writer("None", f", password={PASSWORD!r}"),
    "py7zr encrypted headers": py7zr_writer("None", f", password={PASSWORD!r}, "
                                            "header_encryption=True"),
}


class ExtractArchivesOfEveryPeer(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.source = self.path("src")
        make_tree(self.source, {
            "tree/": None,
            "tree/readme.txt": text_bytes(20000, 1),
            "tree/data/noise.bin": random_bytes(50000, 2),
            "tree/data/empty": b"",
            "tree/empty-dir/": None,
            "tree/deep/er/": None,
            "tree/bin/": None,
        })
        for index, program in enumerate(executables()):
            shutil.copy(program, self.path("src", "tree", "bin", f"{index}-{os.path.basename(program)}"))
        os.symlink("readme.txt", self.path("src", LINK))
        self.expected = {path: digest for path, digest in snapshot(self.source).items()
                         if path != LINK}

    def make(self, name, writer):
        archive = self.path(name.replace(" ", "-") + ".7z")
        inputs = [archive] if writer[0] == "/usr/bin/python3" else [archive, "tree"]
        done = subprocess.run(writer + inputs, cwd=self.source, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout)
        return archive

    def test_every_writer_lists_and_extracts(self):
        self.assertGreaterEqual(len(executables()), 3)
        for name, writer in WRITERS.items():
            with self.subTest(name):
                archive = self.make(name, writer)
                password = [f"-p{PASSWORD}"] if "encrypted" in name else []
                listing = tarnel("l", *password, archive)
                self.assertEqual(listing.status, 0, listing.lines)
                self.assertEqual(tarnel_entries(listing), slt_entries(archive, *password))
                out = self.path("out-" + name.replace(" ", "-"))
                run = tarnel("x", *password, archive, out)
                self.assertEqual(run.status, 0, run.lines)
                self.assertIn(f"Skipped symbolic link {LINK}", run.body)
                self.assertEqual(snapshot(out), self.expected)


class ExtractBeyondTheOldLimits(TempDirTestCase):
    """Folders are decoded piece by piece and the archive read in pieces: an
    archive of 170 MiB stored and a folder of 200 MiB both extract."""

    def test_large_archive_and_large_folder(self):
        source = self.path("src")
        os.makedirs(os.path.join(source, "big"))
        chunk = random_bytes(1 << 20, 9)
        with open(os.path.join(source, "big", "stored.bin"), "wb") as handle:
            for i in range(170):
                handle.write(chunk[i:] + chunk[:i])
        with open(os.path.join(source, "big", "text.log"), "wb") as handle:
            handle.write(text_bytes(200 << 20, 10))
        for name, switches, member in (("stored", ["-mx0"], "stored.bin"),
                                        ("text", ["-mx1"], "text.log")):
            with self.subTest(name):
                archive = self.path(f"{name}.7z")
                subprocess.run(SEVEN_ZZ + switches + [archive, f"big/{member}"], cwd=source,
                               check=True, stdout=subprocess.DEVNULL)
                out = self.path(f"out-{name}")
                run = tarnel("x", archive, out)
                self.assertEqual(run.status, 0, run.lines)
                self.assertEqual(snapshot(out), {"big/": "dir", f"big/{member}":
                                 snapshot(source)[f"big/{member}"]})
                shutil.rmtree(out)


if __name__ == "__main__":
    unittest.main()
