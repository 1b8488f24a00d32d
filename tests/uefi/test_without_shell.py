"""Tarnel.efi started by the boot manager, where no UEFI Shell runs: it
says it needs the Shell and returns EFI_ABORTED, and the machine goes on to
boot the Shell."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from firmware import machine, run_commands, tarnel_efi  # noqa: E402


class StartedWithoutTheShell(unittest.TestCase):
    def test_says_it_needs_the_shell_and_aborts(self):
        with tempfile.TemporaryDirectory(prefix="tarnel-noshell-") as folder:
            # The removable-media path: the boot manager tries it before the Shell.
            os.makedirs(os.path.join(folder, "EFI", "BOOT"))
            shutil.copyfile(tarnel_efi(), os.path.join(folder, "EFI", "BOOT", machine().boot_file))
            outcome = run_commands(tarnel_efi(), ["Tarnel.efi -v"], folder=folder)
        lines = outcome.console.splitlines()
        needs = [i for i, line in enumerate(lines) if "Tarnel needs the UEFI Shell" in line]
        self.assertEqual(len(needs), 1, outcome.console)
        # The boot manager reports the status the image returned.
        self.assertIn("Aborted", lines[needs[0] + 1])
        # The Shell started afterwards runs Tarnel.efi as usual.
        self.assertEqual(outcome.results[0].status, 0)


if __name__ == "__main__":
    unittest.main()
