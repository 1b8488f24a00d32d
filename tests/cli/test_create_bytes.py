"""The archive bytes of a: fixed, generated trees archived exactly as the
in-memory writer archived them. Any change to the packed stream, the header
or the signature header shows as a different digest."""

import hashlib
import os
import unittest

from tarnel_test import TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes

MIB = 1024 * 1024

# Each tree's files; the digest is that of the archive the whole-buffer
# writer (all input in one block, compressed at once) made of it.
TREES = [
    ("one text file", {"notes.txt": text_bytes(5000, 11)},
     "5ce0c72622e2cada57343ee7f491682ceffd733e2ff77ec1114766953d5a1fdf"),
    ("one empty file", {"empty": b""},
     "7ed6c20947ad7011aa6662e65ecfd97dd884afd760af9bc8581a5a2b14e9e67f"),
    ("directories only", {"a/b/c/": None, "a/d/": None, "e/": None},
     "ede90a474ed84e3f967a3b7f5e889431b071f27bc95b702f58d61676d96a23c0"),
    ("mixed nested tree", {
        "top.txt": text_bytes(70000, 3),
        "empty1": b"",
        "sub/noise.bin": random_bytes(40000, 4),
        "sub/empty2": b"",
        "sub/deeper/more/log.txt": text_bytes(12345, 5),
        "sub/deeper/blank/": None,
        "z/last.bin": random_bytes(1, 6),
    },
     "55aff97bdb0d3dcd0fc64be449218b1d76218b1bd5e239d3488358c129321e91"),
    ("larger than the dictionary", {
        "big/text.log": text_bytes(3 * MIB, 7),
        "big/noise.bin": random_bytes(2 * MIB + 17, 8),
        "big/again.log": text_bytes(MIB, 7),
        "big/tail": b"",
    },
     "97c0d02bd2589d1e5d71de275a4407b9de961e5a62aead2cf6176f1b092f999b"),
]


class ArchiveBytesTest(TempDirTestCase):
    def test_archives_match_the_whole_buffer_writer(self):
        for name, files, digest in TREES:
            with self.subTest(name):
                root = self.path(name.replace(" ", "_"))
                os.makedirs(root)
                make_tree(root, files)
                archive = self.path(name.replace(" ", "_") + ".7z")
                run = tarnel("a", "-mtm=off", "-mtr=off", archive, root)
                self.assertEqual(run.status, 0, run.lines)
                with open(archive, "rb") as handle:
                    got = hashlib.sha256(handle.read()).hexdigest()
                self.assertEqual(got, digest)


if __name__ == "__main__":
    unittest.main()
