"""FAT's largest file: an entry of 4 GiB + 1 bytes (7zz of a sparse file,
which compresses to little) extracts on Linux, and where volumes are FAT
(tarnel-faults with TARNEL_LARGEST_FILE standing for one) it is refused
before anything is written; a whose archive would pass the largest file
says to use -v, and -v volumes larger than it are refused."""

import os
import subprocess
import unittest

from tarnel_test import TempDirTestCase, make_tree, random_bytes, tarnel

BUILD = os.environ.get("TARNEL_BUILD", "")
FAULTS = os.environ.get("TARNEL_FAULTS") or os.path.join(BUILD, "tests", "tarnel-faults")
FAT_LARGEST = 0xFFFFFFFF


def on_smaller_volumes(largest, *args, cwd=None):
    """tarnel-faults as if every volume held files of at most `largest` bytes."""
    done = subprocess.run([FAULTS, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env={**os.environ, "TARNEL_LARGEST_FILE": str(largest)})
    # The failure line, on standard error, when there is one.
    lines = (done.stderr or done.stdout).decode("utf-8", "replace").splitlines()
    return done.returncode, lines[-1] if lines else ""


class LargestFile(TempDirTestCase):
    def test_an_entry_of_4_gib_and_1_byte(self):
        source = self.path("src")
        os.makedirs(os.path.join(source, "tree"))
        huge = os.path.join(source, "tree", "huge.bin")
        with open(huge, "wb") as handle:
            handle.write(b"head")
            handle.truncate(FAT_LARGEST + 2)
        archive = self.path("huge.7z")
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mmt=1", "-mx1", archive,
                        "tree"], cwd=source, check=True)
        os.remove(huge)
        status, last = on_smaller_volumes(FAT_LARGEST, "x", archive, self.path("fat"))
        self.assertEqual((status, last), (2, "Tarnel: tree/huge.bin is 4.0 GiB; a FAT file "
                                              "holds at most 4 GiB - 1 bytes"))
        self.assertFalse(os.path.exists(self.path("fat")))
        # On Linux it extracts, its CRC checked on the way.
        run = tarnel("x", archive, self.path("out"))
        self.assertEqual(run.status, 0, run.lines)
        extracted = self.path("out", "tree", "huge.bin")
        self.assertEqual(os.path.getsize(extracted), FAT_LARGEST + 2)
        with open(extracted, "rb") as handle:
            self.assertEqual(handle.read(8), b"head\0\0\0\0")
        os.remove(extracted)

    def test_a_says_to_use_volumes_where_the_archive_would_not_fit(self):
        make_tree(self.path("src"), {"tree/noise.bin": random_bytes(3 << 20, 1)})
        largest = (1 << 20) - 1
        status, last = on_smaller_volumes(largest, "a", self.path("one.7z"), "tree",
                                          cwd=self.path("src"))
        self.assertEqual((status, last), (2, f"Tarnel: archive {self.path('one.7z')} would pass "
                                              "1 MiB - 1 bytes, the most a FAT file holds; write "
                                              "it as volumes with -v (for example -v4000m)"))
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("one.7z")], [])
        status, last = on_smaller_volumes(largest, "a", "-v2m", self.path("big.7z"), "tree",
                                          cwd=self.path("src"))
        self.assertEqual((status, last), (2, "Tarnel: volume size of 2 MiB passes 1 MiB - 1 "
                                              "bytes, the most a FAT file holds"))
        status, last = on_smaller_volumes(largest, "a", "-v1000k", self.path("split.7z"), "tree",
                                          cwd=self.path("src"))
        self.assertEqual(status, 0, last)
        listing = tarnel("l", self.path("split.7z.001"))
        self.assertEqual((listing.status, len(listing.body)), (0, 2))


if __name__ == "__main__":
    unittest.main()
