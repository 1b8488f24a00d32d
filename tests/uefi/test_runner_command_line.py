"""scripts/uefi-run as a user runs it: its options reach the runner, a
second disk is fs1: and comes back beside the volume."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from firmware import efi_arch, tarnel_efi  # noqa: E402

RUNNER = os.path.join(HERE, "..", "..", "scripts", "uefi-run")


class RunnerCommandLine(unittest.TestCase):
    def test_folder_disk_and_out(self):
        with tempfile.TemporaryDirectory(prefix="tarnel-runner-") as work:
            volume = os.path.join(work, "volume")
            disk = os.path.join(work, "disk")
            out = os.path.join(work, "out")
            os.makedirs(volume)
            os.makedirs(disk)
            with open(os.path.join(disk, "note.txt"), "wb") as handle:
                handle.write(b"on the second disk\n")
            done = subprocess.run(
                [sys.executable, RUNNER, "--efi", tarnel_efi(), "--arch", efi_arch(),
                 "--folder", volume, "--disk", disk + ",16", "--out", out, "--timeout", "200",
                 "--", "Tarnel.efi a fs0:\\copy.7z fs1:\\note.txt"],
                capture_output=True, text=True, timeout=260)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertTrue(os.path.isfile(os.path.join(out, "copy.7z")))
            with open(os.path.join(out, "disk1", "note.txt"), "rb") as handle:
                self.assertEqual(handle.read(), b"on the second disk\n")


if __name__ == "__main__":
    unittest.main()
