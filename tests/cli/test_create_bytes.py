"""The archive bytes of a: fixed, generated trees archived exactly as the
in-memory writer archived them (its plain header), and the header packed
after the data exactly as today. Any change to the packed stream, the
header, its packed form or the signature header shows as a different
digest."""

import hashlib
import os
import unittest

from header_form import with_plain_header
from tarnel_test import TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes

MIB = 1024 * 1024

# Each tree's files; the digest of the archive with its header plain, which
# is what the whole-buffer writer (all input in one block, compressed at
# once) made of it, and the digest of the archive as a writes it now.
TREES = [
    ("one text file", {"notes.txt": text_bytes(5000, 11)},
     "5ce0c72622e2cada57343ee7f491682ceffd733e2ff77ec1114766953d5a1fdf",
     "d132c94599876a3bf721bf410ed0006834257e1552a22e4b28b0eba5d6d07f05"),
    ("one empty file", {"empty": b""},
     "7ed6c20947ad7011aa6662e65ecfd97dd884afd760af9bc8581a5a2b14e9e67f",
     "de100e3769a5c74604f702155dc161a4dd36c8fd6ba7166160f73c895c98917c"),
    ("directories only", {"a/b/c/": None, "a/d/": None, "e/": None},
     "ede90a474ed84e3f967a3b7f5e889431b071f27bc95b702f58d61676d96a23c0",
     "03d6688f275339eae00def2c5416320765b8dfad38f1896256c76ca363e58f5e"),
    ("mixed nested tree", {
        "top.txt": text_bytes(70000, 3),
        "empty1": b"",
        "sub/noise.bin": random_bytes(40000, 4),
        "sub/empty2": b"",
        "sub/deeper/more/log.txt": text_bytes(12345, 5),
        "sub/deeper/blank/": None,
        "z/last.bin": random_bytes(1, 6),
    },
     "55aff97bdb0d3dcd0fc64be449218b1d76218b1bd5e239d3488358c129321e91",
     "627400de91b7bd2c9092829768a37b9ac6347ed86277cb43c23bfc5a96c413a4"),
    ("larger than the dictionary", {
        "big/text.log": text_bytes(3 * MIB, 7),
        "big/noise.bin": random_bytes(2 * MIB + 17, 8),
        "big/again.log": text_bytes(MIB, 7),
        "big/tail": b"",
    },
     "97c0d02bd2589d1e5d71de275a4407b9de961e5a62aead2cf6176f1b092f999b",
     "d04a93775c53ebf7fc93becf01d12472b3461313153a954c9eae5b437dcd264f"),
]


class ArchiveBytesTest(TempDirTestCase):
    def test_archives_match_the_whole_buffer_writer(self):
        for name, files, plain, written in TREES:
            with self.subTest(name):
                root = self.path(name.replace(" ", "_"))
                os.makedirs(root)
                make_tree(root, files)
                archive = self.path(name.replace(" ", "_") + ".7z")
                run = tarnel("a", "-mtm=off", "-mtr=off", archive, root)
                self.assertEqual(run.status, 0, run.lines)
                with open(archive, "rb") as handle:
                    data = handle.read()
                self.assertEqual(hashlib.sha256(with_plain_header(data)).hexdigest(), plain)
                self.assertEqual(hashlib.sha256(data).hexdigest(), written)


if __name__ == "__main__":
    unittest.main()
