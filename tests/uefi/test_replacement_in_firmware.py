"""Replacement, names, checks before writing and messages of Tarnel.efi in
the UEFI Shell, on several FAT volumes: fs0: (the test's tree and crafted
archives), fs1: (a small one, filled up by the commands), fs2: (attached
read-only) and fs3: (large input). One boot runs every case; a second one
types Ctrl-C during a long a."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sevenzip_writer  # noqa: E402
from firmware import EFI_ABORTED, run_commands, run_on_host, tarnel_efi, uefi_run  # noqa: E402
from tarnel_test import make_tree, random_bytes, snapshot, text_bytes  # noqa: E402

TREE = {
    "tree/a.txt": text_bytes(3000, 1),
    "tree/b/c.bin": random_bytes(5000, 2),
    "tree/b/in/": None,
    "tree/d/e.log": text_bytes(9000, 3),
    "emptydir/": None,
}
OLD_ARCHIVE = b"the old archive, which must survive"
OLD_FILE = b"the old f.bin, which must survive"
BIG = 5 << 20  # more than the small volume holds
LONG_NAME = "n" * 300 + ".7z"
# 400 characters through directories that do not exist.
LONG_PATH = "fs0:\\" + "\\".join(["p" * 120, "q" * 120, "r" * 120]) + "\\" + "s" * 29 + ".7z"
CRAFTED = {
    "dotfile.7z": [(".", b"x")],
    "casedir.7z": [("e/", None), ("e/in", b"1"), ("E", b"2")],
    "case.7z": [("ok", b"0"), ("A", b"1"), ("a", b"2")],
    "trail.7z": [("x", b"1"), ("x.", b"2"), ("x ", b"3")],
    "unsafe3.7z": [("one", b"1"), ("two", b"2"), ("../evil", b"3"), ("four", b"4")],
    "names.7z": [("a\nF            1 fake", b"1"), ("b\x1b[2Jc", b"2")],
    "rofile.7z": [("ro.txt", b"new")],
}
# Names FAT refuses, each after a good file, and the message that refuses
# each before anything is written.
FAT_REFUSED = [
    ("a\x01b", "archive member a\\x01b holds a character FAT refuses (\\x01)"),
    ("tab\there", "archive member tab\\x09here holds a character FAT refuses (\\x09)"),
    ('q"', 'archive member q" holds a character FAT refuses (")'),
    ("s*", "archive member s* holds a character FAT refuses (*)"),
    ("l<", "archive member l< holds a character FAT refuses (<)"),
    ("g>", "archive member g> holds a character FAT refuses (>)"),
    ("w?", "archive member w? holds a character FAT refuses (?)"),
    ("p|", "archive member p| holds a character FAT refuses (|)"),
    ("n" * 256, "archive member " + "n" * 63 + " has a name longer than FAT's 255 characters"),
    ("d" * 200 + "/" + "e" * 60, "archive member " + "d" * 63 +
     " has an output path longer than the firmware takes (266 of 257)"),
]
FAT_ARCHIVES = {"long255.7z": [("n" * 255, b"a name as long as FAT takes")],
                **{"fat%d.7z" % i: [("first", b"1"), (name, b"2")]
                   for i, (name, _) in enumerate(FAT_REFUSED)}}
FAT_COMMANDS = [("long255", "Tarnel.efi x fs0:\\long255.7z fs0:\\")] + [
    ("fat%d" % i, "Tarnel.efi x fs0:\\fat%d.7z fs0:\\xf%d" % (i, i))
    for i in range(len(FAT_REFUSED))]

# (key, command line); keys name the results below.
COMMANDS = [
    ("full-a", "Tarnel.efi a fs1:\\old.7z fs3:\\big"),
    ("full-x", "Tarnel.efi x fs3:\\bigfile.7z fs1:\\out"),
    ("root-a", "Tarnel.efi a fs3:\\root.7z fs0:\\"),
    ("root-l", "Tarnel.efi l fs3:\\root.7z"),
    ("root-x", "Tarnel.efi x fs3:\\root.7z fs3:\\rootx"),
    ("cd-in", "cd fs0:\\tree\\b\\in"),
    ("up-a", "Tarnel.efi a ..\\..\\..\\d.7z .."),
    ("up-l", "Tarnel.efi l ..\\..\\..\\d.7z"),
    ("cd-top", "cd fs0:\\"),
    ("up-x", "Tarnel.efi x fs0:\\d.7z fs0:\\dx"),
    ("slash-a1", "Tarnel.efi a fs0:/tree/self.7z fs0:/tree"),
    ("slash-a2", "Tarnel.efi a fs0:/tree/self.7z fs0:/tree"),
    ("slash-l", "Tarnel.efi l fs0:\\tree\\self.7z"),
    ("case-a1", "Tarnel.efi a fs0:\\TREE\\Self2.7z fs0:\\tree"),
    ("case-a2", "Tarnel.efi a fs0:\\TREE\\Self2.7z fs0:\\tree"),
    ("case-l", "Tarnel.efi l fs0:\\tree\\self2.7z"),
    ("cd-tree", "cd fs0:\\tree"),
    ("rel-a1", "Tarnel.efi a rel.7z fs0:\\tree"),
    ("rel-a2", "Tarnel.efi a rel.7z ."),
    ("rel-l", "Tarnel.efi l rel.7z"),
    ("cd-back", "cd fs0:\\"),
    ("emptydir", "Tarnel.efi a fs0:\\emptydir fs0:\\tree"),
    ("x-dotfile", "Tarnel.efi x fs0:\\dotfile.7z fs0:\\xdot"),
    ("x-casedir", "Tarnel.efi x fs0:\\casedir.7z fs0:\\xcasedir"),
    ("x-case", "Tarnel.efi x fs0:\\case.7z fs0:\\xcase"),
    ("x-trail", "Tarnel.efi x fs0:\\trail.7z fs0:\\xtrail"),
    ("x-unsafe", "Tarnel.efi x fs0:\\unsafe3.7z fs0:\\xunsafe"),
    ("wildcard", "Tarnel.efi a fs0:\\w*.7z fs0:\\tree"),
    ("long", "Tarnel.efi a fs0:\\" + LONG_NAME + " fs0:\\tree"),
    ("long-path", "Tarnel.efi l " + LONG_PATH),
    ("dir-archive", "Tarnel.efi l fs0:\\tree"),
    ("file-output", "Tarnel.efi x fs0:\\d.7z fs0:\\tree\\a.txt"),
    ("no-volume", "Tarnel.efi x fs0:\\d.7z fs9:\\out"),
    ("ro-file", "Tarnel.efi x fs0:\\rofile.7z fs1:\\"),
    ("ro-volume-a", "Tarnel.efi a fs2:\\new.7z fs0:\\tree"),
    ("ro-volume-x", "Tarnel.efi x fs2:\\ro.7z fs2:\\out"),
    ("ro-volume-l", "Tarnel.efi l fs2:\\ro.7z"),
    ("from-ro", "Tarnel.efi x fs2:\\ro.7z fs3:\\fromro"),
    ("names-l", "Tarnel.efi l fs0:\\names.7z"),
    ("names-x", "Tarnel.efi x fs0:\\names.7z fs0:\\xnames"),
]


def body(output):
    return output.splitlines()[2:]


def listed_names(output):
    return [line[15:] for line in body(output)]


def temporary_files(root):
    return [os.path.join(r, n) for r, _, files in os.walk(root) for n in files
            if re.match(r"~TRNL\d+\.(TMP|OLD|REC)$", n)]


class ReplacementInFirmware(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-uefi-replace-")
        cls.out = os.path.join(cls.work, "after")
        folders = {name: os.path.join(cls.work, name) for name in ("fs0", "fs1", "fs2", "fs3")}
        for folder in folders.values():
            os.makedirs(folder)
        make_tree(folders["fs0"], TREE)
        for name, entries in CRAFTED.items():
            sevenzip_writer.write(os.path.join(folders["fs0"], name), entries)
        make_tree(folders["fs1"], {"old.7z": OLD_ARCHIVE, "out/f.bin": OLD_FILE,
                                   "ro.txt": b"read-only"})
        make_tree(folders["fs2"], {"src/r.txt": b"on a read-only volume"})
        assert run_on_host(["a", "ro.7z", "src"], folders["fs2"])[0] == 0
        shutil.rmtree(os.path.join(folders["fs2"], "src"))
        make_tree(folders["fs3"], {"big/r.bin": random_bytes(BIG, 4), "src/f.bin": random_bytes(BIG, 5)})
        assert run_on_host(["a", "bigfile.7z", "src/f.bin"], folders["fs3"])[0] == 0
        shutil.rmtree(os.path.join(folders["fs3"], "src"))
        cls.before = {name: snapshot(folder) for name, folder in folders.items()}
        disks = [uefi_run.Disk(folders["fs1"], 4, False, ("ro.txt",)),
                 uefi_run.Disk(folders["fs2"], 8, True),
                 uefi_run.Disk(folders["fs3"], 48)]
        outcome = run_commands(tarnel_efi(), [c for _, c in COMMANDS],
                                        folder=folders["fs0"], out_dir=cls.out, timeout=290,
                                        disks=disks)
        cls.results = {key: (r.status, r.output.replace("\r\n", "\n"))
                       for (key, _), r in zip(COMMANDS, outcome.results)}
        cls.volume = {"fs0": cls.out, "fs1": os.path.join(cls.out, "disk1"),
                      "fs2": os.path.join(cls.out, "disk2"), "fs3": os.path.join(cls.out, "disk3")}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def failure(self, key):
        status, output = self.results[key]
        self.assertEqual(status, EFI_ABORTED, output)
        lines = body(output)
        self.assertEqual(len(lines), 1, output)
        self.assertTrue(lines[0].startswith("Tarnel: "), output)
        return lines[0][len("Tarnel: "):]

    def success(self, key):
        status, output = self.results[key]
        self.assertEqual(status, 0, output)
        return output

    def read(self, volume, relative):
        with open(os.path.join(self.volume[volume], relative), "rb") as handle:
            return handle.read()

    def test_a_full_volume_keeps_the_old_archive_and_the_old_file(self):
        self.assertEqual(self.failure("full-a"),
                         "cannot write fs1:\\old.7z: the volume is full (0x800000000000000b)")
        self.assertEqual(self.failure("full-x"),
                         "cannot write fs1:\\out\\f.bin: the volume is full (0x800000000000000b)")
        self.assertEqual(self.read("fs1", "old.7z"), OLD_ARCHIVE)
        self.assertEqual(self.read("fs1", "out/f.bin"), OLD_FILE)
        for volume in self.volume.values():
            self.assertEqual(temporary_files(volume), [])

    def test_names_of_a_volume_and_of_dot_dot_extract_with_tarnel(self):
        self.success("root-a")
        names = listed_names(self.success("root-l"))
        self.assertIn("tree/a.txt", names)
        self.assertIn("Tarnel.efi", names)
        self.assertFalse(any(":" in n or n.startswith("..") for n in names), names)
        self.success("root-x")
        self.assertEqual(self.read("fs3", "rootx/tree/b/c.bin"), random_bytes(5000, 2))
        self.success("up-a")
        self.assertEqual(listed_names(self.success("up-l")), ["c.bin", "in/"])
        self.success("up-x")
        self.assertEqual(snapshot(os.path.join(self.volume["fs0"], "dx")),
                         {"c.bin": snapshot(os.path.join(self.work, "fs0", "tree", "b"))["c.bin"],
                          "in/": "dir"})

    def test_no_spelling_packs_the_archive_into_itself(self):
        for prefix, name in (("slash", "self.7z"), ("case", "self2.7z"), ("rel", "rel.7z")):
            with self.subTest(spelling=prefix):
                self.success(prefix + "-a1")
                self.success(prefix + "-a2")
                names = [n.lower() for n in listed_names(self.success(prefix + "-l"))]
                self.assertFalse(any(n.endswith(name) for n in names), names)
                self.assertFalse(any("~TRNL" in n for n in names), names)
        # The relative run packs the current directory's own files, tree/b first.
        self.assertIn("b/c.bin", listed_names(self.results["rel-l"][1]))

    def test_directories_survive(self):
        self.assertEqual(self.failure("emptydir"), "output path is a directory: fs0:\\emptydir")
        self.assertTrue(os.path.isdir(os.path.join(self.volume["fs0"], "emptydir")))
        self.assertEqual(os.listdir(os.path.join(self.volume["fs0"], "emptydir")), [])

    def test_colliding_and_unsafe_entries_are_refused_before_anything_is_written(self):
        cases = {"x-dotfile": "archive member . collides with the output directory",
                 "x-casedir": "archive member E collides with e/",
                 "x-case": "archive member a collides with A",
                 "x-trail": "archive member x. collides with x",
                 "x-unsafe": "unsafe archive member path: ../evil"}
        for key, message in cases.items():
            with self.subTest(key):
                self.assertEqual(self.failure(key), message)
                folder = key.replace("-", "")
                self.assertFalse(os.path.exists(os.path.join(self.volume["fs0"], folder)))
        self.assertFalse(os.path.exists(os.path.join(self.volume["fs0"], "evil")))

    def test_messages_say_what_happened_and_where(self):
        self.assertRegex(self.failure("wildcard"),
                         r"^cannot write fs0:\\w\*\.7z: [a-z -]+ \(0x8[0-9a-f]{15}\)$")
        # Whole, however long the path.
        self.assertRegex(self.failure("long"), r"^cannot write fs0:\\n{300}\.7z: [a-z -]+ "
                                               r"\(0x8[0-9a-f]{15}\)$")
        self.assertEqual(len(LONG_PATH), 400)
        self.assertRegex(self.failure("long-path"), "^cannot open archive " + re.escape(LONG_PATH)
                         + r": [a-z -]+ \(0x8[0-9a-f]{15}\)$")
        self.assertEqual(self.failure("dir-archive"), "archive path is a directory: fs0:\\tree")
        self.assertEqual(self.failure("file-output"),
                         "cannot create directory fs0:\\tree\\a.txt: a file of that name exists")
        self.assertEqual(self.failure("no-volume"), "no such volume: fs9:")
        self.assertRegex(self.failure("ro-file"),
                         r"^cannot replace fs1:\\ro\.txt: (access denied|the volume is "
                         r"write-protected) \(0x8[0-9a-f]{15}\)$")
        self.assertEqual(self.read("fs1", "ro.txt"), b"read-only")
        self.assertRegex(self.failure("ro-volume-a"),
                         r"^cannot write fs2:\\new\.7z: the volume is write-protected "
                         r"\(0x8000000000000008\)$")
        self.assertEqual(self.failure("ro-volume-x"), "cannot create directory fs2:\\out: the "
                         "volume is write-protected (0x8000000000000008)")
        self.success("ro-volume-l")
        self.success("from-ro")
        self.assertEqual(self.read("fs3", "fromro/src/r.txt"), b"on a read-only volume")
        self.assertEqual(snapshot(self.volume["fs2"]), self.before["fs2"])

    def test_control_characters_of_names_are_shown_escaped(self):
        self.assertEqual(body(self.success("names-l")),
                         ["F            1 a\\x0AF            1 fake", "F            1 b\\x1B[2Jc"])
        status, output = self.results["names-x"]
        self.assertFalse(re.search(r"[\x00-\x09\x0b-\x1f\x7f]", output), repr(output))


class FatNamesInFirmware(unittest.TestCase):
    """Names FAT refuses, and a 255-character name, which only the root
    takes (the longest path the Shell finds a file by). A boot of its own:
    extracted at the end of the first boot, over a root the commands before
    had filled, mtools could not read that volume back ("Bad FAT entry");
    not yet understood."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-uefi-fat-names-")
        folder = os.path.join(cls.work, "fs0")
        os.makedirs(folder)
        for name, entries in FAT_ARCHIVES.items():
            sevenzip_writer.write(os.path.join(folder, name), entries)
        cls.out = os.path.join(cls.work, "after")
        outcome = run_commands(tarnel_efi(), [c for _, c in FAT_COMMANDS], folder=folder,
                               out_dir=cls.out, timeout=200)
        cls.results = {key: (r.status, r.output.replace("\r\n", "\n"))
                       for (key, _), r in zip(FAT_COMMANDS, outcome.results)}
        cls.volume = {"fs0": cls.out}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    failure = ReplacementInFirmware.failure
    success = ReplacementInFirmware.success
    read = ReplacementInFirmware.read

    def test_names_fat_refuses_are_refused_before_anything_is_written(self):
        for index, (name, message) in enumerate(FAT_REFUSED):
            with self.subTest(name=name[:20]):
                self.assertEqual(self.failure("fat%d" % index), message)
                self.assertFalse(os.path.exists(os.path.join(self.volume["fs0"], "xf%d" % index)))
        self.assertIn("(27 bytes)", self.success("long255"))
        self.assertEqual(self.read("fs0", "n" * 255), b"a name as long as FAT takes")
        self.assertEqual(temporary_files(self.volume["fs0"]), [])


class InterruptInFirmware(unittest.TestCase):
    def test_ctrl_c_during_a_long_a_stops_it_and_leaves_everything_as_it_was(self):
        with tempfile.TemporaryDirectory(prefix="tarnel-uefi-break-") as work:
            folder = os.path.join(work, "fs0")
            make_tree(folder, {"big/r.bin": random_bytes(16 << 20, 6), "old.7z": OLD_ARCHIVE})
            out = os.path.join(work, "after")
            log = os.path.join(work, "console.log")
            outcome = run_commands(
                tarnel_efi(), ["Tarnel.efi a fs0:\\old.7z fs0:\\big", "Tarnel.efi -v"],
                folder=folder, out_dir=out, timeout=280, interrupt_on="Compressing", log=log)
            (status, output), (after_status, _) = outcome.results
            self.assertEqual(status, EFI_ABORTED, output)
            # Redirected output holds no progress line: banner and failure line only.
            self.assertEqual(body(output.replace("\r\n", "\n")), ["Tarnel: interrupted"])
            self.assertEqual(after_status, 0)
            with open(os.path.join(out, "old.7z"), "rb") as handle:
                self.assertEqual(handle.read(), OLD_ARCHIVE)
            self.assertEqual(temporary_files(out), [])
            self.assertRegex(outcome.console, r"Compressing +\d+% \(\d+\.\d of 16\.0 MiB\)")


if __name__ == "__main__":
    unittest.main()
