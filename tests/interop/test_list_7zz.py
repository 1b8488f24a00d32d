"""tarnel l on archives that 7zz writes: the same entries, names and sizes, in
the same order, as 7zz l -slt reports; and what Tarnel refuses by design is
refused with its message, never a crash."""

import os
import subprocess
import unittest

from tarnel_test import TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes

# No empty files: 7zz marks them with kEmptyFile, which the reader refuses.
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


def slt_entries(archive):
    """(kind, size, path) of each entry, in the order 7zz l -slt gives."""
    done = run_quiet("7zz", "l", "-slt", archive)
    assert done.returncode == 0, done.stdout
    text = done.stdout.decode("utf-8")
    body = text.split("\n----------\n", 1)[1]
    entries = []
    for block in body.strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        kind = "D" if "D" in fields.get("Attributes", "").split(" ")[0] else "F"
        size = 0 if kind == "D" else int(fields["Size"])
        entries.append((kind, size, fields["Path"]))
    return entries


def tarnel_entries(run):
    entries = []
    for line in run.body:
        kind, size, name = line[0], line[2:14].strip(), line[15:]
        expected_line = f"D {'-':>12} {name}" if kind == "D" else f"F {int(size):12d} {name}"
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

    def test_refused_archives_get_their_message(self):
        empty = self.path("src", "tree", "empty.txt")
        cases = [
            ("an empty file (kEmptyFile)", ["-m0=lzma2"], "unsupported FilesInfo property", True),
            ("creation times", ["-m0=lzma", "-mtc=on"], "unsupported FilesInfo property", False),
            ("access times", ["-m0=lzma", "-mta=on"], "unsupported FilesInfo property", False),
            # Flag 0x23 announces the LZMA1 record; PPMd's ID 03 04 01 breaks it.
            ("PPMd coder", ["-m0=ppmd"], "invalid LZMA1 coder properties", False),
            ("BZip2 coder", ["-m0=bzip2"], "only LZMA1 and LZMA2 compression are supported", False),
            # 7zz does not make stored data solid: one pack stream per file.
            ("stored data", ["-m0=copy"], "", False),
            ("one folder per file", ["-m0=lzma", "-ms=off"], "", False),
            ("two coders", ["-m0=bcj", "-m1=lzma"], "", False),
        ]
        for rule, switches, message, with_empty in cases:
            with self.subTest(rule):
                if with_empty:
                    open(empty, "wb").close()
                try:
                    archive = self.make(rule.replace(" ", "-"), *switches)
                finally:
                    if os.path.exists(empty):
                        os.remove(empty)
                run = tarnel("l", archive)
                self.assertEqual(run.status, 1, run.lines)
                self.assertEqual(run.body, ["Tarnel: " + message] if message else [""])

    def test_directories_only_archive_has_no_streams_info(self):
        archive = self.make("dirs", "-m0=lzma", inputs=("tree/blank",))
        run = tarnel("l", archive)
        self.assertEqual(run.status, 1)
        self.assertEqual(run.body, ["Tarnel: missing main streams info"])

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
                self.assertEqual(run.status, 1)
                self.assertIsNotNone(run.failure, run.lines)
                self.assertEqual(len(run.body), 1)


if __name__ == "__main__":
    unittest.main()
