"""Archives from the field in the UEFI Shell, in one boot of 128 MiB: 5,000
files of 7zz extract (TARNEL_UEFI_MANY asks for more), 7zz's -v1m volumes of a 20 MiB tree list and extract
from their first volume, an entry of 4 GiB + 1 bytes is refused before
anything is written (FAT holds 4 GiB - 1), and a 256 MiB dictionary that
does not fit is named."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from firmware import run_commands, tarnel_efi  # noqa: E402
from tarnel_test import make_tree, random_bytes, snapshot, text_bytes  # noqa: E402

MANY = int(os.environ.get("TARNEL_UEFI_MANY", "5000"))
# Each file is written in flushed steps, some 30 ms a file under emulation:
# 20,000 take over ten minutes, 5,000 about three. The test counts as three
# boots in tests/uefi/CMakeLists.txt (420 s), and this boot ends inside that.
BOOT_TIMEOUT = 380
SEVEN_ZZ = ["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mmt=1"]


def last_line(result):
    lines = result.output.strip().splitlines()
    return lines[-1] if lines else ""


class FieldArchivesInFirmware(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tarnel-uefi-field-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.volume = os.path.join(self.work, "volume")
        os.makedirs(os.path.join(self.volume, "vol"))

    def make(self, name, files, switches, archive):
        source = os.path.join(self.work, name)
        make_tree(source, files)
        subprocess.run(SEVEN_ZZ + switches + [os.path.join(self.volume, archive), "tree"],
                       cwd=source, check=True)
        return source

    def test_field_archives_in_one_boot(self):
        many = self.make("many", {f"tree/d{i // 1000:03}/f{i:05}.txt": str(i).encode()
                                  for i in range(MANY)}, [], "many.7z")
        split = self.make("split", {"tree/noise.bin": random_bytes(12 << 20, 1),
                                    "tree/log.txt": text_bytes(8 << 20, 2)},
                          ["-mx1", "-v1m"], os.path.join("vol", "peer.7z"))
        huge = os.path.join(self.work, "huge", "tree")
        os.makedirs(huge)
        with open(os.path.join(huge, "huge.bin"), "wb") as handle:
            handle.truncate(0xFFFFFFFF + 2)
        subprocess.run(SEVEN_ZZ + ["-mx1", os.path.join(self.volume, "huge.7z"), "tree"],
                       cwd=os.path.dirname(huge), check=True)
        shutil.rmtree(os.path.dirname(huge))
        dictionary = os.path.join(self.work, "dict", "tree")
        os.makedirs(dictionary)
        with open(os.path.join(dictionary, "zeros.bin"), "wb") as handle:
            handle.truncate(300 << 20)
        subprocess.run(SEVEN_ZZ + ["-mx9", "-md=256m", os.path.join(self.volume, "dict.7z"),
                                   "tree"], cwd=os.path.dirname(dictionary), check=True)
        shutil.rmtree(os.path.dirname(dictionary))
        commands = ["Tarnel.efi x fs0:\\many.7z fs0:\\many",
                    "Tarnel.efi l fs0:\\vol\\peer.7z.001",
                    "Tarnel.efi x fs0:\\vol\\peer.7z.001 fs0:\\split",
                    "Tarnel.efi x fs0:\\huge.7z fs0:\\huge",
                    "Tarnel.efi x fs0:\\dict.7z fs0:\\dict"]
        out = os.path.join(self.work, "after")
        outcome = run_commands(tarnel_efi(), commands, folder=self.volume, out_dir=out,
                               timeout=BOOT_TIMEOUT, memory_mib=128, image_mib=192)
        x_many, l_split, x_split, x_huge, x_dict = outcome.results
        self.assertEqual(x_many.status, 0, last_line(x_many))
        self.assertEqual(snapshot(os.path.join(out, "many")), snapshot(many))
        self.assertEqual(l_split.status, 0, last_line(l_split))
        self.assertEqual(x_split.status, 0, last_line(x_split))
        self.assertEqual(snapshot(os.path.join(out, "split")), snapshot(split))
        self.assertNotEqual(x_huge.status, 0)
        self.assertEqual(last_line(x_huge), "Tarnel: tree/huge.bin is 4.0 GiB; a FAT file holds "
                                            "at most 4 GiB - 1 bytes")
        self.assertFalse(os.path.exists(os.path.join(out, "huge")))
        self.assertNotEqual(x_dict.status, 0)
        self.assertEqual(last_line(x_dict), "Tarnel: not enough memory for the 256 MiB "
                                            "dictionary of fs0:\\dict.7z")


if __name__ == "__main__":
    unittest.main()
