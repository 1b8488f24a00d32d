"""tarnel l as a process: one line per entry, in header order, on archives
that tarnel a writes and on small archives built byte by byte here."""

import binascii
import lzma
import os
import re
import struct
import unittest

from tarnel_test import EXIT_FATAL, BANNER, TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes


# ---- A tiny 7z writer: the header is exact, the packed data is not decoded
# by the listing, so a plain header may sit behind any packed bytes.

def number(value):
    for i in range(8):
        if value < 1 << (7 * (i + 1)):
            top = (0xFF << (8 - i)) & 0xFF
            return bytes([top | (value >> (8 * i))]) + value.to_bytes(8, "little")[:i]
    return b"\xff" + value.to_bytes(8, "little")


def prop(pid, body):
    return bytes([pid]) + number(len(body)) + body


def header(entries, packed_size, extra_props=b"", unpacked=None):
    """entries: (name, size or None for a directory). LZMA1 coder, all CRCs 0;
    the unpack size is the sum of the sizes unless given."""
    files = [size for _, size in entries if size is not None]
    unpacked = sum(files) if unpacked is None else unpacked
    out = b"\x01\x04" + b"\x06\x00\x01\x09" + number(packed_size) + b"\x00"
    out += b"\x07\x0b\x01\x00\x01\x23\x03\x01\x01\x05\x5d\x00\x10\x00\x00\x0c"
    out += number(unpacked) + b"\x00\x08"
    if len(files) != 1:
        out += b"\x0d" + number(len(files))
    if len(files) >= 2:
        out += b"\x09" + b"".join(number(size) for size in files[:-1])
    if files:
        out += b"\x0a\x01" + b"\x00\x00\x00\x00" * len(files)
    out += b"\x00\x00\x05" + number(len(entries))
    is_dir = [size is None for _, size in entries]
    if any(is_dir):
        bitmap = bytearray((len(entries) + 7) // 8)
        for i, flag in enumerate(is_dir):
            if flag:
                bitmap[i // 8] |= 0x80 >> (i % 8)
        out += prop(0x0E, bytes(bitmap))
    names = b"\x00" + b"".join(name.encode("utf-16-le") + b"\x00\x00" for name, _ in entries)
    out += prop(0x11, names) + extra_props + b"\x00\x00"
    return out


def archive(packed, next_header):
    tail = struct.pack("<QQI", len(packed), len(next_header), binascii.crc32(next_header))
    start = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", binascii.crc32(tail)) + tail
    return start + packed + next_header


def lzma2_encoded(packed, plain_header):
    """The plain header packed with LZMA2 after the data, and its streams info."""
    stream = lzma.compress(plain_header, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 16}])
    info = b"\x17\x06" + number(len(packed)) + b"\x01\x09" + number(len(stream)) + b"\x00"
    info += b"\x07\x0b\x01\x00\x01\x21\x21\x01\x08\x0c" + number(len(plain_header))
    info += b"\x0a\x01" + struct.pack("<I", binascii.crc32(plain_header)) + b"\x00\x00"
    return archive(packed + stream, info)


ENTRIES = [("docs", None), ("docs/readme.txt", 1234), ("docs/empty", 0),
           ("docs/caf\u00e9 \U0001F600", 7), ("docs/sub/", None), ("top.bin", 123456789)]
LISTING = [
    "D            - docs",
    "F         1234 docs/readme.txt",
    "F            0 docs/empty",
    "F            7 docs/caf\u00e9 \U0001F600",
    "D            - docs/sub/",
    "F    123456789 top.bin",
]


def entry_line(kind, size, name):
    return f"D {'-':>12} {name}" if kind == "D" else f"F {size:12d} {name}"


class ListHandMadeArchives(TempDirTestCase):
    def write(self, data, name="a.7z"):
        path = self.path(name)
        with open(path, "wb") as handle:
            handle.write(data)
        return path

    def test_entries_print_in_header_order_byte_for_byte(self):
        run = tarnel("l", self.write(archive(b"\x00" * 40, header(ENTRIES, 40))))
        self.assertEqual(run.status, 0, run.lines)
        expected = "\n".join(BANNER + LISTING) + "\n"
        self.assertEqual(run.stdout, expected.encode("utf-8"))

    def test_lzma2_encoded_header_lists_like_the_plain_one(self):
        run = tarnel("l", self.write(lzma2_encoded(b"\xa5" * 40, header(ENTRIES, 40))))
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(run.body, LISTING)

    def test_refused_archives_print_their_message_and_no_entry(self):
        cases = [
            ("anti-item marker", archive(b"\x00" * 8, header(ENTRIES, 8, prop(0x10, b"\x00"))),
             "anti-items (deletion markers) are not supported"),
            ("start positions", archive(b"\x00" * 8, header(ENTRIES, 8, prop(0x18, b"\x00"))),
             "unsupported FilesInfo property"),
            ("ZIP file", b"PK\x05\x06" + b"\x00" * 18,
             "ZIP archives are not supported; use the UEFI .7z test package"),
            ("text file", b"not an archive at all, just some text\n",
             "not a 7z archive: {path}"),
            ("cut short like a broken download", archive(b"\x00" * 8, header(ENTRIES, 8))[:-5],
             "archive is truncated: {path} has {size} bytes, its header ends at {whole}"),
            ("one byte appended", archive(b"\x00" * 8, header(ENTRIES, 8)) + b"\x00",
             "archive ends before the end of the file: {path} has {size} bytes, its header "
             "ends at {whole}"),
            ("format version 1.0", b"7z\xbc\xaf\x27\x1c\x01\x00" + bytes(24),
             "7z format version 1.0 is not supported"),
            ("listed sizes past the folder",
             archive(b"\x00" * 8, header(ENTRIES, 8, unpacked=1000)),
             "substream sizes exceed solid stream"),
        ]
        whole = len(archive(b"\x00" * 8, header(ENTRIES, 8)))
        for rule, data, message in cases:
            with self.subTest(rule):
                path = self.write(data)
                run = tarnel("l", path)
                self.assertEqual(run.status, EXIT_FATAL)
                expected = message.format(path=path, size=len(data), whole=whole)
                # A damaged header is named by the archive it is in.
                if path not in expected:
                    expected += f", in {path}"
                self.assertEqual((run.body, run.error_lines), ([], ["Tarnel: " + expected]))

    def test_empty_packed_stream_lists_and_extraction_names_the_cause(self):
        # Listing decodes nothing; extraction refuses with the decoder's own words.
        path = self.write(archive(b"", header(ENTRIES, 0)))
        self.assertEqual(tarnel("l", path).status, 0)
        run = tarnel("x", path, self.path("out"))
        self.assertEqual(run.status, EXIT_FATAL)
        # The failure says which entry of which archive it met.
        self.assertRegex(run.error_lines[-1], r"^Tarnel: LZMA decode failed: .*, at docs/readme.txt in "
                         + re.escape(path) + "$")

    def test_missing_archive(self):
        run = tarnel("l", self.path("absent.7z"))
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.body, [])
        self.assertEqual(run.error_lines, [f"Tarnel: cannot open archive {self.path('absent.7z')}: "
                                           "No such file or directory"])

    def test_directory_is_no_archive(self):
        run = tarnel("l", self.tmp)
        self.assertEqual(run.status, EXIT_FATAL)
        self.assertEqual(run.body, [])
        self.assertEqual(run.error_lines, [f"Tarnel: archive path is a directory: {self.tmp}"])


class ListWrittenArchives(TempDirTestCase):
    TREE = {
        "proj/": None,
        "proj/readme.txt": text_bytes(3000, 1),
        "proj/empty.txt": b"",
        "proj/bin/noise.bin": random_bytes(70000, 2),
        "proj/a/b/deep.txt": b"deep\n",
        "proj/blank/": None,
    }

    def make_archive(self):
        make_tree(self.path("src"), self.TREE)
        path = self.path("proj.7z")
        run = tarnel("a", path, self.path("src", "proj"))
        self.assertEqual(run.status, 0, run.lines)
        return path

    def expected_entries(self):
        entries = set()
        for relative, content in self.TREE.items():
            if content is None:
                entries.add(("D", 0, relative))
            else:
                entries.add(("F", len(content), relative))
        for name in ("proj/bin/", "proj/a/", "proj/a/b/"):
            entries.add(("D", 0, name))
        return entries

    def parse(self, lines):
        out = []
        for line in lines:
            kind, size, name = line[0], line[2:14].strip(), line[15:]
            self.assertEqual(line, entry_line(kind, 0 if size == "-" else int(size), name))
            out.append((kind, 0 if size == "-" else int(size), name))
        return out

    def test_every_entry_of_a_written_tree_is_listed(self):
        run = tarnel("l", self.make_archive())
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(run.lines[:len(BANNER)], BANNER)
        listed = self.parse(run.body)
        self.assertEqual(len(listed), len(self.TREE) + 3)
        self.assertEqual(set(listed), self.expected_entries())

    def test_damaged_packed_data_still_lists(self):
        path = self.make_archive()
        listing = tarnel("l", path).body
        with open(path, "r+b") as handle:
            handle.seek(40)
            handle.write(b"\xff" * 64)
        run = tarnel("l", path)
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(run.body, listing)


if __name__ == "__main__":
    unittest.main()
