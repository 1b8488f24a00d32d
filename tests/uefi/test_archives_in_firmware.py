"""Listing, extraction and creation by Tarnel.efi in the UEFI Shell, all in
one boot, held against the host build and the peer 7zz."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sevenzip_writer  # noqa: E402
from firmware import EFI_ABORTED, run_in_firmware, run_on_host  # noqa: E402
from tarnel_test import (make_tree, random_bytes, snapshot, sparse_bytes, text_bytes,  # noqa: E402
                         throwaway_password)
from unicode_tree import LISTED, TREE as UNICODE_TREE  # noqa: E402

PEER_TREE = {
    "peer/": None,
    "peer/readme.txt": text_bytes(20000, 1),
    "peer/bin/blob.bin": random_bytes(40000, 2),
    "peer/a/b/deep.txt": b"deep\n",
    "peer/empty-dir/": None,
}
# What Tarnel.efi packs in the firmware: empty files and directories too.
OWN_TREE = {
    "tree/": None,
    "tree/a.txt": text_bytes(3000, 3),
    "tree/b/c.bin": random_bytes(20000, 4),
    "tree/b/empty": b"",
    "tree/d/": None,
    "tree/e.log": text_bytes(50000, 5),
}
# Names that must never write outside the output directory: the rules
# refuse the first; the firmware's FAT driver refuses the others, which it
# would otherwise trim (leading blanks, trailing blanks and dots) into "..".
ESCAPES = ["../escape", ".. /escape", " ../escape", "..  /escape", "... /escape",
           "sub/.. /escape", "sub/ ../escape"]

# Names mtools writes as FAT long names (UTF-16), each too long or too far
# from its code page for an 8.3 name, which would lose it. Names beyond the
# BMP it cannot write at all: those reach the volume through x in the
# firmware, from an archive of UNICODE_TREE.
BMP_TREE = {
    "bmp/": None,
    "bmp/Cr\u00e8me br\u00fbl\u00e9e.txt": b"latin\n",
    "bmp/\u00dcberordner/": None,
    "bmp/\u00dcberordner/\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt": b"greek\n",
    "bmp/\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.txt": b"cjk\n",
    "bmp/\u76ee\u5f55/": None,
    "bmp/\u76ee\u5f55/\u03a9mega notes.log": b"",
}
MISSING = "fs0:\\ni\u00e9\U0001F600"


# a -m0=lzma2 over more than one block (16 MiB): the firmware codes the
# blocks one after another, the host on threads, to the same bytes.
BLOCKS_TREE = {
    "blocks/": None,
    "blocks/big.bin": sparse_bytes(16 * 1024 * 1024 + 1, 7),
    "blocks/empty": b"",
    "blocks/noise.bin": random_bytes(100000, 8),
    "blocks/notes.txt": text_bytes(30000, 9),
}

PEER_SWITCHES = {"peer-lzma1": ["-m0=lzma", "-mhc=off"], "peer-lzma2": ["-m0=lzma2", "-mhc=on"]}
# The other methods' decoders, each extracted once.
METHOD_SWITCHES = {"peer-deflate": ["-m0=Deflate"], "peer-deflate64": ["-m0=Deflate64"],
                   "peer-bzip2": ["-m0=BZip2"], "peer-delta": ["-m0=Delta:4", "-m1=LZMA2"],
                   "peer-ppmd": ["-m0=PPMd:o=16:mem=64k"], "peer-riscv": ["-mf=RISCV"]}
# 7zz's encrypted archives (a throwaway password): the data, and the names too.
PASSWORD = throwaway_password("fw", "-p\u00e4ss")  # one word: a Shell argument
AES_SWITCHES = {"peer-aes": [f"-p{PASSWORD}"], "peer-aes-headers": [f"-p{PASSWORD}", "-mhe=on"]}
# A payload as a workstation makes it with 7zz's defaults: executables (which
# get a branch filter and folders of their own), an empty file and a link.
PAYLOAD_EXECUTABLES = ["/usr/bin/xz", "/usr/lib/x86_64-linux-gnu/libc.so.6"]

COMMANDS = (
    [f"Tarnel.efi l fs0:\\{name}.7z" for name in PEER_SWITCHES]
    + ["Tarnel.efi x fs0:\\peer-lzma1.7z fs0:\\out1",
       "Tarnel.efi x fs0:\\peer-lzma2.7z fs0:\\out2\\",
       "Tarnel.efi x fs0:\\unsafe.7z fs0:\\unsafe"]
    + [f"Tarnel.efi x fs0:\\{name}.7z fs0:\\{name}" for name in METHOD_SWITCHES]
    + [f"Tarnel.efi x fs0:\\escape{i}.7z fs0:\\esc{i}\\out" for i in range(len(ESCAPES))]
    + ["Tarnel.efi x fs0:\\root.7z \\",
       "Tarnel.efi x fs0:\\dot.7z",
       "Tarnel.efi a fs0:\\made.7z fs0:\\tree -mtm=off -mtr=off",
       "Tarnel.efi l fs0:\\made.7z",
       "Tarnel.efi x fs0:\\made.7z fs0:\\again",
       "Tarnel.efi x fs0:\\payload.7z fs0:\\pout"]
    + ["Tarnel.efi a fs0:\\bmp.7z fs0:\\bmp -mtm=off -mtr=off",
       "Tarnel.efi l fs0:\\bmp.7z",
       "Tarnel.efi x fs0:\\bmp.7z fs0:\\\u00dcberziel",
       "Tarnel.efi x fs0:\\intl.7z fs0:\\ex",
       "Tarnel.efi a fs0:\\reintl.7z fs0:\\ex\\intl -mtm=off -mtr=off",
       "Tarnel.efi l fs0:\\reintl.7z",
       f"Tarnel.efi a fs0:\\none.7z {MISSING}",
       "Tarnel.efi a -m0=lzma2 -mtm=off -mtr=off fs0:\\blocks.7z fs0:\\blocks"]
    + [f"Tarnel.efi x -p{PASSWORD} fs0:\\{name}.7z fs0:\\{name}" for name in AES_SWITCHES]
    + ["Tarnel.efi t -pwrong fs0:\\peer-aes-headers.7z",
       f"Tarnel.efi a -p{PASSWORD} -mhe=on fs0:\\sealed.7z fs0:\\tree",
       "Tarnel.efi a -v16k -mtm=off -mtr=off fs0:\\vols.7z fs0:\\tree",
       "Tarnel.efi x fs0:\\vols.7z.001 fs0:\\volsout"])


def index_of(prefix):
    return next(i for i, command in enumerate(COMMANDS) if command.startswith(prefix))


class ArchivesInFirmware(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-uefi-")
        cls.folder = os.path.join(cls.work, "volume")
        cls.volume = os.path.join(cls.work, "after")
        os.makedirs(cls.folder)
        os.makedirs(cls.volume)
        make_tree(cls.folder, PEER_TREE)
        make_tree(cls.folder, OWN_TREE)
        for name, switches in {**PEER_SWITCHES, **METHOD_SWITCHES, **AES_SWITCHES}.items():
            subprocess.run(["7zz", "a", "-t7z", "-bd", "-mmt=1", *switches, f"{name}.7z", "peer"],
                           cwd=cls.folder, check=True, stdout=subprocess.DEVNULL)
        sevenzip_writer.write(os.path.join(cls.folder, "unsafe.7z"),
                              [("ok.txt", b"fine"), ("sub/", None), ("../escape", b"bad"),
                               ("later.txt", b"never")])
        for i, name in enumerate(ESCAPES):
            sevenzip_writer.write(os.path.join(cls.folder, f"escape{i}.7z"), [(name, b"bad")])
        sevenzip_writer.write(os.path.join(cls.folder, "root.7z"), [("rootfile.txt", b"root")])
        sevenzip_writer.write(os.path.join(cls.folder, "dot.7z"), [("dotfile.txt", b"dot")])
        make_tree(cls.folder, BMP_TREE)
        make_tree(cls.folder, BLOCKS_TREE)
        cls.unicode_source = os.path.join(cls.work, "unicode")
        make_tree(cls.unicode_source, UNICODE_TREE)
        cls.intl = os.path.join(cls.folder, "intl.7z")
        assert run_on_host(["a", "-mtm=off", "-mtr=off", cls.intl, "intl"], cls.unicode_source)[0] == 0
        cls.host = {name: run_on_host(["l", f"{name}.7z"], cls.folder) for name in PEER_SWITCHES}
        cls.make_payload()
        # A random source for a -p.
        cls.results = run_in_firmware(cls.folder, COMMANDS, out_dir=cls.volume, timeout=280,
                                      rng=True)

    @classmethod
    def make_payload(cls):
        # Made outside the volume: FAT holds no links.
        source = os.path.join(cls.work, "payload-src")
        make_tree(source, {"payload/EFI/tools/": None, "payload/notes.txt": text_bytes(9000, 6),
                           "payload/empty.cfg": b""})
        for program in PAYLOAD_EXECUTABLES:
            name = os.path.basename(program).split(".")[0] + ".efi"
            shutil.copy(program, os.path.join(source, "payload", "EFI", "tools", name))
        os.symlink("notes.txt", os.path.join(source, "payload", "latest"))
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-snl", os.path.join(cls.folder, "payload.7z"),
                        "payload"], cwd=source, check=True, stdout=subprocess.DEVNULL)
        cls.payload_host = os.path.join(cls.work, "payload-host")
        cls.payload_host_run = run_on_host(["x", os.path.join(cls.folder, "payload.7z"),
                                            cls.payload_host], cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def original(self, top):
        return {k: v for k, v in snapshot(self.folder).items() if k.startswith(top)}

    def result(self, prefix):
        return self.results[index_of(prefix)]

    def test_listing_matches_the_host_build(self):
        for name in PEER_SWITCHES:
            with self.subTest(archive=name):
                self.assertEqual(self.result(f"Tarnel.efi l fs0:\\{name}.7z"), self.host[name])

    def test_peer_archives_extract_to_the_original_tree(self):
        for out in ("out1", "out2"):
            with self.subTest(output=out):
                status, output = self.result(f"Tarnel.efi x fs0:\\peer-lzma{out[-1]}")
                self.assertEqual(status, 0, output)
                self.assertEqual(snapshot(os.path.join(self.volume, out)), self.original("peer/"))
                self.assertIn(f"Extracted fs0:\\{out}\\peer\\a\\b\\deep.txt (5 bytes)", output)
                self.assertIn(f"Directory fs0:\\{out}\\peer\\empty-dir\n", output)

    def test_every_method_extracts_to_the_original_tree(self):
        for name in METHOD_SWITCHES:
            with self.subTest(method=name):
                status, output = self.result(f"Tarnel.efi x fs0:\\{name}.7z")
                self.assertEqual(status, 0, output)
                self.assertEqual(snapshot(os.path.join(self.volume, name)), self.original("peer/"))

    def test_encrypted_archives_extract_with_the_password(self):
        for name in AES_SWITCHES:
            with self.subTest(archive=name):
                status, output = self.result(f"Tarnel.efi x -p{PASSWORD} fs0:\\{name}.7z")
                self.assertEqual(status, 0, output)
                self.assertNotIn(PASSWORD, output)
                self.assertEqual(snapshot(os.path.join(self.volume, name)), self.original("peer/"))
        status, output = self.result("Tarnel.efi t -pwrong")
        self.assertEqual(status, EFI_ABORTED)
        self.assertEqual(output.splitlines()[-1],
                         "Tarnel: wrong password or damaged archive: fs0:\\peer-aes-headers.7z")

    def test_encrypted_archive_made_in_the_firmware(self):
        status, output = self.result(f"Tarnel.efi a -p{PASSWORD}")
        self.assertEqual(status, 0, output)
        self.assertNotIn(PASSWORD, output)
        sealed = os.path.join(self.volume, "sealed.7z")
        with open(sealed, "rb") as handle:
            self.assertNotIn("e.log".encode("utf-16-le"), handle.read())  # -mhe=on
        out = os.path.join(self.work, "sealed-out")
        done = subprocess.run(["7zz", "x", "-bd", f"-p{PASSWORD}", f"-o{out}", sealed],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(snapshot(out), self.original("tree/"))

    def test_volumes_made_in_the_firmware(self):
        status, output = self.result("Tarnel.efi a -v16k")
        self.assertEqual(status, 0, output)
        volumes = sorted(name for name in os.listdir(self.volume) if name.startswith("vols.7z."))
        self.assertGreater(len(volumes), 1, volumes)
        self.assertEqual(volumes, [f"vols.7z.{i:03}" for i in range(1, len(volumes) + 1)])
        sizes = [os.path.getsize(os.path.join(self.volume, name)) for name in volumes]
        self.assertEqual(sizes[:-1], [16 << 10] * (len(volumes) - 1))
        out = os.path.join(self.work, "vols-out")
        done = subprocess.run(["7zz", "x", "-bd", f"-o{out}", os.path.join(self.volume, volumes[0])],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(snapshot(out), self.original("tree/"))
        status, output = self.result("Tarnel.efi x fs0:\\vols.7z.001")
        self.assertEqual(status, 0, output)
        self.assertEqual(snapshot(os.path.join(self.volume, "volsout")), self.original("tree/"))

    def test_peer_default_payload_extracts_as_on_the_host(self):
        status, output = self.result("Tarnel.efi x fs0:\\payload.7z")
        self.assertEqual(status, 0, output)
        self.assertEqual(self.payload_host_run[0], 0, self.payload_host_run[1])
        self.assertIn("Skipped symbolic link payload/latest", output)
        self.assertIn("Extracted fs0:\\pout\\payload\\empty.cfg (0 bytes)", output)
        tree = snapshot(os.path.join(self.volume, "pout"))
        self.assertEqual(tree, snapshot(self.payload_host))
        self.assertIn("payload/EFI/tools/xz.efi", tree)

    def test_unsafe_entry_is_found_before_anything_is_written(self):
        status, output = self.result("Tarnel.efi x fs0:\\unsafe.7z")
        self.assertEqual(status, EFI_ABORTED)
        self.assertEqual(output.splitlines()[2:],
                         ["Tarnel: unsafe archive member path: ../escape"])
        self.assertFalse(os.path.exists(os.path.join(self.volume, "unsafe")))

    def test_nothing_lands_outside_the_output_directory(self):
        for i, name in enumerate(ESCAPES):
            with self.subTest(name=name):
                status, output = self.result(f"Tarnel.efi x fs0:\\escape{i}.7z")
                self.assertEqual(status, EFI_ABORTED, output)
        found = [os.path.join(root, name) for root, _, files in os.walk(self.volume)
                 for name in files if name.strip(" .") == "escape"]
        self.assertEqual(found, [])

    def test_extraction_into_the_root_and_the_current_directory(self):
        for prefix, name, content in (("Tarnel.efi x fs0:\\root.7z", "rootfile.txt", b"root"),
                                      ("Tarnel.efi x fs0:\\dot.7z", "dotfile.txt", b"dot")):
            with self.subTest(command=prefix):
                status, output = self.result(prefix)
                self.assertEqual(status, 0, output)
                with open(os.path.join(self.volume, name), "rb") as handle:
                    self.assertEqual(handle.read(), content)
        self.assertIn("Extracted .\\dotfile.txt (3 bytes)", self.result("Tarnel.efi x fs0:\\dot")[1])

    def test_archive_made_in_the_firmware(self):
        status, output = self.result("Tarnel.efi a fs0:\\made.7z")
        self.assertEqual(status, 0, output)
        self.assertEqual(output.splitlines()[-1], "Added 7 entries (73000 bytes) to fs0:\\made.7z")
        made = os.path.join(self.volume, "made.7z")
        subprocess.run(["7zz", "t", made], check=True, stdout=subprocess.DEVNULL)
        own = self.original("tree/")
        self.assertEqual(snapshot(os.path.join(self.volume, "again")), own)
        host_out = os.path.join(self.work, "host-out")
        self.assertEqual(run_on_host(["x", made, host_out], self.work)[0], 0)
        self.assertEqual(snapshot(host_out), own)
        self.assertEqual(self.result("Tarnel.efi l fs0:\\made.7z"),
                         run_on_host(["l", made], self.work))
        # The volume was filled in sorted order, which is the host's order.
        self.assertEqual(run_on_host(["a", "-mtm=off", "-mtr=off", "host.7z", "tree"], self.folder)[0], 0)
        with open(os.path.join(self.folder, "host.7z"), "rb") as host, open(made, "rb") as firm:
            self.assertEqual(firm.read(), host.read())

    def test_lzma2_blocks_made_in_the_firmware_are_the_hosts_bytes(self):
        status, output = self.result("Tarnel.efi a -m0=lzma2 -mtm=off -mtr=off fs0:\\blocks.7z")
        self.assertEqual(status, 0, output)
        made = os.path.join(self.volume, "blocks.7z")
        for threads in ("1", "8"):
            host = os.path.join(self.work, f"blocks-host-{threads}.7z")
            run = run_on_host(["a", "-m0=lzma2", f"-mmt={threads}", "-mtm=off", "-mtr=off", host,
                               "blocks"], self.folder)
            self.assertEqual(run[0], 0, run[1])
            with open(host, "rb") as host_file, open(made, "rb") as firm:
                self.assertEqual(firm.read(), host_file.read(), f"-mmt={threads}")
        out = os.path.join(self.work, "blocks-7zz")
        peer_extract(made, out)
        self.assertEqual(snapshot(out), self.original("blocks/"))

    # --- names beyond ASCII ----------------------------------------------

    def test_long_names_on_the_volume_are_archived_as_their_utf8(self):
        status, output = self.result("Tarnel.efi a fs0:\\bmp.7z")
        self.assertEqual(status, 0, output)
        made = os.path.join(self.volume, "bmp.7z")
        self.assertEqual(self.result("Tarnel.efi l fs0:\\bmp.7z"), run_on_host(["l", made], self.work))
        # The same bytes as the host makes of the same tree.
        host = os.path.join(self.work, "bmp-host.7z")
        self.assertEqual(run_on_host(["a", "-mtm=off", "-mtr=off", host, "bmp"], self.folder)[0], 0)
        with open(host, "rb") as host_file, open(made, "rb") as firm:
            self.assertEqual(firm.read(), host_file.read())
        out = os.path.join(self.work, "bmp-7zz")
        peer_extract(made, out)
        self.assertEqual(names_on_disk(out), sorted(name.rstrip("/").encode("utf-8")
                                                    for name in BMP_TREE))
        self.assertEqual(snapshot(out), self.original("bmp/"))

    def test_names_the_firmware_wrote_archive_again_to_the_same_bytes(self):
        status, output = self.result("Tarnel.efi x fs0:\\intl.7z")
        self.assertEqual(status, 0, output)
        self.assertIn("Extracted fs0:\\ex\\intl\\emoji \U0001F600.txt (6 bytes)\n", output)
        status, output = self.result("Tarnel.efi a fs0:\\reintl.7z")
        self.assertEqual(status, 0, output)
        made = os.path.join(self.volume, "reintl.7z")
        with open(self.intl, "rb") as host_file, open(made, "rb") as firm:
            self.assertEqual(firm.read(), host_file.read())
        status, output = self.result("Tarnel.efi l fs0:\\reintl.7z")
        self.assertEqual(output.splitlines()[2:], LISTED)
        out = os.path.join(self.work, "intl-7zz")
        peer_extract(made, out)
        self.assertEqual(names_on_disk(out), names_on_disk(self.unicode_source))
        self.assertEqual(snapshot(out), snapshot(self.unicode_source))

    def test_non_ascii_argument_names_the_output_directory(self):
        status, output = self.result("Tarnel.efi x fs0:\\bmp.7z fs0:\\\u00dc")
        self.assertEqual(status, 0, output)
        self.assertIn("Directory fs0:\\\u00dcberziel\\bmp\\\u76ee\u5f55\\\n", output)
        self.assertEqual(snapshot(os.path.join(self.volume, "\u00dcberziel")),
                         self.original("bmp/"))

    def test_failure_line_holding_a_non_ascii_path(self):
        status, output = self.result("Tarnel.efi a fs0:\\none.7z")
        self.assertEqual(status, EFI_ABORTED)
        self.assertEqual(output.splitlines()[-1],
                         f"Tarnel: cannot open {MISSING}: not found (0x800000000000000e)")


def peer_extract(archive, out):
    subprocess.run(["7zz", "x", "-bd", "-y", f"-o{out}", archive], check=True,
                   env=dict(os.environ, LC_ALL="C.UTF-8"), stdout=subprocess.DEVNULL)


def names_on_disk(root):
    """Every path below root as the bytes the file system holds."""
    base = os.fsencode(root)
    return sorted(os.path.join(os.fsencode(dirpath), name)[len(base) + 1:]
                  for dirpath, dirs, files in os.walk(base) for name in dirs + files)


if __name__ == "__main__":
    unittest.main()
