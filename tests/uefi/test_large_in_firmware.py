"""x of an archive holding 200 MiB of data on a firmware machine of 128 MiB:
the folder is decoded piece by piece and each file written as its bytes
arrive, so the data need not fit in memory; the result equals the input."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from firmware import run_commands, tarnel_efi  # noqa: E402
from tarnel_test import text_bytes  # noqa: E402

DATA_MIB = 200


class LargeDataInSmallMemory(unittest.TestCase):
    def test_200_mib_extract_with_128_mib_of_memory(self):
        work = tempfile.mkdtemp(prefix="tarnel-uefi-large-")
        self.addCleanup(shutil.rmtree, work, True)
        source = os.path.join(work, "source")
        os.makedirs(os.path.join(source, "big"))
        piece = text_bytes(4 << 20, 21)
        digest = hashlib.sha256()
        with open(os.path.join(source, "big", "data.log"), "wb") as handle:
            for i in range(DATA_MIB // 4):
                block = piece[i:] + piece[:i]
                handle.write(block)
                digest.update(block)
        volume = os.path.join(work, "volume")
        os.makedirs(volume)
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-mmt=1", "-mx1",
                        os.path.join(volume, "big.7z"), "big"],
                       cwd=source, check=True, stdout=subprocess.DEVNULL)
        out = os.path.join(work, "after")
        outcome = run_commands(tarnel_efi(), ["Tarnel.efi x fs0:\\big.7z fs0:\\out"],
                               folder=volume, out_dir=out, timeout=280, memory_mib=128,
                               image_mib=DATA_MIB + 64)
        status, output = outcome.results[0].status, outcome.results[0].output
        self.assertEqual(status, 0, output)
        with open(os.path.join(out, "out", "big", "data.log"), "rb") as handle:
            extracted = hashlib.sha256()
            for block in iter(lambda: handle.read(1 << 20), b""):
                extracted.update(block)
        self.assertEqual(extracted.hexdigest(), digest.hexdigest())


if __name__ == "__main__":
    unittest.main()
