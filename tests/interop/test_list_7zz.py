"""tarnel l on archives that 7zz writes with its usual settings: the same
entries, kinds, names and sizes, in the same order, as 7zz l -slt reports;
what cannot be decoded still lists, and damage is refused with a message."""

import os
import subprocess
import unittest

from tarnel_test import EXIT_FATAL, TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes

TREE = {
    "tree/": None,
    "tree/readme.txt": text_bytes(5000, 1),
    "tree/bin/noise.bin": random_bytes(70000, 2),
    "tree/big/large.log": text_bytes(3 * 1024 * 1024 + 17, 3) + random_bytes(150000, 4),
    "tree/a/b/c/deep.txt": b"deep\n",
    "tree/blank/": None,
    "tree/blank/nested/": None,
    "tree/caf\u00e9 \U0001F600.txt": b"unicode name\n",
    "tree/100% %s.txt": b"percent\n",
    **{f"tree/many/f{i:03}.txt": text_bytes(40 + i, 40 + i) for i in range(60)},
}

BASE_SWITCHES = ["-mx=5", "-ms=on", "-mmt=1", "-bd", "-y"]


def run_quiet(*args, cwd=None):
    return subprocess.run(list(args), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=600)


def slt_entries(archive, *switches):
    """(kind, size, path) of each entry, in the order 7zz l -slt gives."""
    done = run_quiet("7zz", "l", "-slt", *switches, archive)
    assert done.returncode == 0, done.stdout
    text = done.stdout.decode("utf-8")
    body = text.split("\n----------\n", 1)[1]
    entries = []
    for block in body.strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        attributes = fields.get("Attributes", "").split(" ")
        kind = "D" if "D" in attributes[0] else "F"
        if kind == "F" and len(attributes) > 1 and attributes[1].startswith("l"):
            kind = "L"
        size = 0 if kind == "D" else int(fields["Size"])
        entries.append((kind, size, fields["Path"]))
    return entries


def tarnel_entries(run):
    entries = []
    for line in run.body:
        kind, size, name = line[0], line[2:14].strip(), line[15:]
        expected_line = f"D {'-':>12} {name}" if kind == "D" else f"{kind} {int(size):12d} {name}"
        assert line == expected_line, line
        entries.append((kind, 0 if kind == "D" else int(size), name))
    return entries


class ListArchivesOf7zz(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.source = self.path("src")
        make_tree(self.source, TREE)

    def make(self, name, *switches, inputs=("tree",)):
        archive = self.path(name + ".7z")
        done = run_quiet("7zz", "a", *BASE_SWITCHES, *switches, archive, *inputs, cwd=self.source)
        self.assertEqual(done.returncode, 0, done.stdout)
        return archive

    def test_same_entries_as_7zz_reports(self):
        for method in ("lzma", "lzma2"):
            for header in ("off", "on"):
                for times in ("off", "on"):
                    with self.subTest(method=method, header=header, times=times):
                        archive = self.make(f"{method}-{header}-{times}", f"-m0={method}",
                                            f"-mhc={header}", f"-mtm={times}")
                        run = tarnel("l", archive)
                        self.assertEqual(run.status, 0, run.lines)
                        listed = tarnel_entries(run)
                        self.assertEqual(listed, slt_entries(archive))
                        # bin, big, a, a/b, a/b/c and many are implied.
                        self.assertEqual(len(listed), len(TREE) + 6)

    def test_single_file_archive(self):
        archive = self.make("single", "-m0=lzma", inputs=("tree/readme.txt",))
        run = tarnel("l", archive)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(run.body, ["F         5000 tree/readme.txt"])

    def test_padding_and_unix_attributes_are_listed(self):
        # 7zz pads the header of a larger tree with kDummy and writes Unix
        # modes in the high attribute bits; both are passed over.
        archive = self.make("padded", "-m0=lzma2", "-mhc=off", "-mtm=on")
        run = tarnel("l", archive)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(tarnel_entries(run), slt_entries(archive))

    def test_usual_settings_list_as_7zz_lists_them(self):
        os.symlink("readme.txt", self.path("src", "tree", "link"))
        open(self.path("src", "tree", "empty.txt"), "wb").close()
        cases = [
            ("empty files and a link", ["-m0=lzma2", "-snl"]),
            ("creation and access times", ["-m0=lzma", "-mtc=on", "-mta=on"]),
            ("end markers", ["-m0=lzma:eos"]),
            # Listing decodes nothing: methods the decoder lacks still list.
            ("PPMd", ["-m0=ppmd"]),
            ("BZip2", ["-m0=bzip2"]),
            ("stored, one pack stream per file", ["-m0=copy"]),
            ("one folder per file", ["-m0=lzma", "-ms=off"]),
            ("BCJ and LZMA", ["-m0=bcj", "-m1=lzma"]),
            ("BCJ2", ["-mf=BCJ2"]),
        ]
        for rule, switches in cases:
            with self.subTest(rule):
                archive = self.make(rule.replace(" ", "-").replace(",", ""), *switches)
                run = tarnel("l", archive)
                self.assertEqual(run.status, 0, run.lines)
                self.assertEqual(tarnel_entries(run), slt_entries(archive))

    def test_directories_only_archive_has_no_streams_info(self):
        archive = self.make("dirs", "-m0=lzma", inputs=("tree/blank",))
        run = tarnel("l", archive)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(tarnel_entries(run), slt_entries(archive))

    def test_truncated_7zz_archives_fail_cleanly(self):
        archive = self.make("whole", "-m0=lzma2", "-mhc=on")
        with open(archive, "rb") as handle:
            data = handle.read()
        for keep in (0, 3, 31, 32, len(data) // 2, len(data) - 1):
            with self.subTest(keep=keep):
                cut = self.path(f"cut-{keep}.7z")
                with open(cut, "wb") as handle:
                    handle.write(data[:keep])
                run = tarnel("l", cut)
                self.assertEqual(run.status, EXIT_FATAL)
                self.assertIsNotNone(run.failure, run.lines)
                self.assertEqual(run.body, [])


if __name__ == "__main__":
    unittest.main()
