"""Archives split into volumes: 7zz's -v1m volumes of a 20 MiB tree list and
extract from their first volume, a missing volume is named, tarnel a -v
writes volumes that 7zz and tarnel read, and -v sizes that cannot be are
refused."""

import os
import subprocess
import unittest

from tarnel_test import TempDirTestCase, make_tree, random_bytes, snapshot, tarnel, text_bytes

SEVEN_ZZ = ["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mmt=1", "-mx1"]


class Volumes(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.source = self.path("src")
        make_tree(self.source, {
            "tree/noise.bin": random_bytes(12 << 20, 1),
            "tree/docs/log.txt": text_bytes(8 << 20, 2),
            "tree/docs/empty": b"",
            "tree/blank/": None,
        })
        self.expected = snapshot(self.source)

    def volumes_of(self, stem):
        return sorted(name for name in os.listdir(self.tmp) if name.startswith(stem + "."))

    def test_7zz_volumes_list_and_extract_from_the_first(self):
        subprocess.run(SEVEN_ZZ + ["-v1m", self.path("peer.7z"), "tree"], cwd=self.source,
                       check=True)
        self.assertGreater(len(self.volumes_of("peer.7z")), 12)
        first = self.path("peer.7z.001")
        listing = tarnel("l", first)
        self.assertEqual(listing.status, 0, listing.lines)
        self.assertEqual(len(listing.body), 6)
        run = tarnel("x", first, self.path("out"))
        self.assertEqual(run.status, 0, run.lines)
        self.assertEqual(snapshot(self.path("out")), self.expected)

    def test_a_missing_volume_is_named(self):
        subprocess.run(SEVEN_ZZ + ["-v1m", self.path("peer.7z"), "tree"], cwd=self.source,
                       check=True)
        count = len(self.volumes_of("peer.7z"))
        for missing in (3, count):
            with self.subTest(missing=missing):
                gone = self.path(f"peer.7z.{missing:03}")
                os.rename(gone, gone + ".away")
                for command in (["l"], ["x", self.path("out")]):
                    run = tarnel(*command[:1], self.path("peer.7z.001"), *command[1:])
                    self.assertEqual(run.status, 2)
                    self.assertEqual(run.failure, f"volume {gone} is missing, in "
                                                  + self.path("peer.7z.001"))
                os.rename(gone + ".away", gone)
        self.assertFalse(os.path.exists(self.path("out", "tree", "noise.bin")))

    def test_tarnel_volumes_read_by_7zz_and_by_tarnel(self):
        archive = self.path("made.7z")
        run = tarnel("a", "-v1m", archive, "tree", cwd=self.source)
        self.assertEqual(run.status, 0, run.lines)
        volumes = self.volumes_of("made.7z")
        self.assertEqual(volumes[0], "made.7z.001")
        sizes = [os.path.getsize(self.path(name)) for name in volumes]
        self.assertEqual(set(sizes[:-1]), {1 << 20})
        self.assertLessEqual(sizes[-1], 1 << 20)
        self.assertEqual(run.lines[-1], f"Added 6 entries ({20 << 20} bytes) to {archive}.001 "
                                        f"and {len(volumes) - 1} more volumes")
        subprocess.run(["7zz", "x", "-bd", "-bso0", f"-o{self.path('by-7zz')}",
                        self.path("made.7z.001")], check=True)
        self.assertEqual(snapshot(self.path("by-7zz")), self.expected)
        again = tarnel("x", self.path("made.7z.001"), self.path("by-tarnel"))
        self.assertEqual(again.status, 0, again.lines)
        self.assertEqual(snapshot(self.path("by-tarnel")), self.expected)
        # A shorter set over a longer one leaves none of the old volumes after it.
        shorter = tarnel("a", "-v8m", archive, "tree", cwd=self.source)
        self.assertEqual(shorter.status, 0, shorter.lines)
        left = self.volumes_of("made.7z")
        self.assertLess(len(left), len(volumes))
        self.assertEqual(left, [f"made.7z.{n:03}" for n in range(1, len(left) + 1)])
        self.assertEqual(os.path.getsize(self.path("made.7z.001")), 8 << 20)
        listing = tarnel("l", self.path("made.7z.001"))
        self.assertEqual((listing.status, len(listing.body)), (0, 6))

    def test_volume_sizes_that_cannot_be_are_refused(self):
        cases = [("-v10", "volume size -v10 is smaller than the 32 bytes of a signature header"),
                 ("-v1q", "invalid volume size: -v1q (a number of bytes, or of k, m or g)"),
                 ("-v1mm", "invalid volume size: -v1mm (a number of bytes, or of k, m or g)"),
                 ("-v99999999999999999999", "volume size is too large: -v99999999999999999999"),
                 ("-v17179869184g", "volume size is too large: -v17179869184g")]
        for switch, message in cases:
            with self.subTest(switch=switch):
                run = tarnel("a", switch, self.path("refused.7z"), "tree", cwd=self.source)
                self.assertEqual((run.status, run.failure), (7, message))  # command line
                self.assertEqual(self.volumes_of("refused.7z"), [])


if __name__ == "__main__":
    unittest.main()
