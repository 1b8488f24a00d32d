"""Archives as they come from the field: the empty archives of 7zz, bsdtar
and py7zr, an LZMA2 stream without its end byte, the largest LZMA2
dictionaries 7zz writes, on small and on large inputs, and a PPMd model
larger than the memory at hand."""

import os
import resource
import subprocess
import unittest

import sevenzip_writer
from tarnel_test import TARNEL, TempDirTestCase, make_tree, snapshot, tarnel, text_bytes

SEVEN_ZZ = ["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mmt=1"]
PY7ZR_EMPTY = ["/usr/bin/python3", "-c",
               "import sys, py7zr\nwith py7zr.SevenZipFile(sys.argv[1], 'w'):\n    pass\n"]


class EmptyArchives(TempDirTestCase):
    """7zz and bsdtar write the signature header alone; py7zr an encoded
    header of no entry. Each lists nothing and extracts nothing."""

    def make(self, name):
        path = self.path(f"{name}.7z")
        if name == "7zz":
            os.makedirs(self.path("nothing"))
            subprocess.run(SEVEN_ZZ + [path, "-x!*", "nothing"], cwd=self.tmp, check=True)
        elif name == "bsdtar":
            subprocess.run(["bsdtar", "--format", "7zip", "-cf", path, "-T", "/dev/null"],
                           check=True)
        else:
            subprocess.run(PY7ZR_EMPTY + [path], check=True)
        return path

    def test_empty_archives_list_and_extract_nothing(self):
        for name in ("7zz", "bsdtar", "py7zr"):
            with self.subTest(name):
                archive = self.make(name)
                listing = tarnel("l", archive)
                self.assertEqual((listing.status, listing.body), (0, []), listing.lines)
                out = self.path(f"out-{name}")
                extraction = tarnel("x", archive, out)
                self.assertEqual((extraction.status, extraction.body), (0, []), extraction.lines)
                self.assertEqual(os.listdir(out), [])


class Lzma2WithoutEndByte(TempDirTestCase):
    """A packed stream that ends right after its last chunk, without the 0x00
    that ends an LZMA2 stream: 7zz reads it, and so does tarnel."""

    def test_stream_cut_after_the_last_chunk_extracts(self):
        data = text_bytes(50000, 3)
        whole = sevenzip_writer.build([("note.txt", data)])
        packed = sevenzip_writer.lzma.compress(
            data, format=sevenzip_writer.lzma.FORMAT_RAW,
            filters=[{"id": sevenzip_writer.lzma.FILTER_LZMA2,
                      "dict_size": sevenzip_writer.DICTIONARY}])
        self.assertEqual(packed[-1], 0)
        cut = sevenzip_writer.build([("note.txt", data)], packed_override=packed[:-1])
        self.assertNotEqual(cut, whole)
        path = self.path("cut.7z")
        with open(path, "wb") as handle:
            handle.write(cut)
        peer = subprocess.run(["7zz", "t", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(peer.returncode, 0, peer.stdout)
        run = tarnel("x", path, self.path("out"))
        self.assertEqual(run.status, 0, run.lines)
        with open(self.path("out", "note.txt"), "rb") as handle:
            self.assertEqual(handle.read(), data)


class LargestDictionaries(TempDirTestCase):
    """A dictionary property of 1536 MiB on a small file, and 7zz -mx9's
    256 MiB dictionary on 300 MiB: the ring is never larger than the data."""

    def round_trip(self, files, switches):
        source = self.path("src")
        make_tree(source, files)
        archive = self.path("big-dictionary.7z")
        subprocess.run(SEVEN_ZZ + switches + [archive, "tree"], cwd=source, check=True)
        out = self.path("out")
        run = tarnel("x", archive, out)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(snapshot(out), snapshot(source))

    def test_1536_mib_dictionary_of_a_small_file(self):
        self.round_trip({"tree/small.txt": text_bytes(2800, 4)}, ["-m0=LZMA2:d=1536m"])

    def test_256_mib_dictionary_of_300_mib(self):
        # Zeros behind some text: 7zz -mx9 takes seconds over them, not
        # minutes, and the 256 MiB ring is still needed.
        source = self.path("src")
        os.makedirs(os.path.join(source, "tree"))
        with open(os.path.join(source, "tree", "large.log"), "wb") as handle:
            handle.write(text_bytes(1 << 20, 5))
            handle.truncate(300 << 20)
        archive = self.path("mx9.7z")
        subprocess.run(SEVEN_ZZ + ["-mx9", "-md=256m", archive, "tree"], cwd=source, check=True)
        listing = subprocess.run(["7zz", "l", "-slt", archive], stdout=subprocess.PIPE,
                                 check=True).stdout.decode()
        self.assertIn("LZMA2:28", listing)  # 2^28: 256 MiB
        out = self.path("out")
        run = tarnel("x", archive, out)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(snapshot(out), snapshot(source))
        # With 160 MiB of address space the ring does not fit.
        short = subprocess.run([TARNEL, "x", archive, self.path("short")], stderr=subprocess.PIPE,
                               preexec_fn=lambda: resource.setrlimit(
                                   resource.RLIMIT_AS, (160 << 20, resource.RLIM_INFINITY)))
        self.assertEqual(short.returncode, 8)  # out of memory
        self.assertEqual(short.stderr.decode().splitlines()[-1],
                         f"Tarnel: not enough memory for the 256 MiB dictionary of {archive}")
        self.assertFalse(os.path.exists(self.path("short", "tree", "large.log")))

    def test_ppmd_model_of_256_mib(self):
        # 7zz keeps the model this large only for inputs of some size.
        source = self.path("src")
        make_tree(source, {"tree/": None, "tree/notes.txt": text_bytes(16 << 20, 6)})
        archive = self.path("ppmd.7z")
        subprocess.run(SEVEN_ZZ + ["-m0=PPMd:o=8:mem=256m", archive, "tree"], cwd=source,
                       check=True)
        listing = subprocess.run(["7zz", "l", "-slt", archive], stdout=subprocess.PIPE,
                                 check=True).stdout.decode()
        self.assertIn("PPMD:o8:mem28", listing)  # 2^28: 256 MiB
        run = tarnel("x", archive, self.path("out"))
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(snapshot(self.path("out")), snapshot(source))
        short = subprocess.run([TARNEL, "x", archive, self.path("short")], stderr=subprocess.PIPE,
                               preexec_fn=lambda: resource.setrlimit(
                                   resource.RLIMIT_AS, (160 << 20, resource.RLIM_INFINITY)))
        self.assertEqual(short.returncode, 8)  # out of memory
        self.assertEqual(short.stderr.decode().splitlines()[-1],
                         f"Tarnel: not enough memory for the 256 MiB PPMd model of {archive}")
        self.assertFalse(os.path.exists(self.path("short", "tree", "notes.txt")))


if __name__ == "__main__":
    unittest.main()
