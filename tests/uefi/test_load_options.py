"""Tarnel.efi started from a boot entry of its own, with no Shell: the
entry's optional data is the command line. A first boot into the Shell
writes the entry with bcfg, "x \\payload.7z \\out" as UCS-2 text; the
second boot starts it first, and it extracts with no typing and returns to
the boot manager. Optional data that is no text gives the prompt: the
firmware's own entry for the removable-media path carries such data (the
first dump here shows it), and test_prompt_without_shell boots that entry."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from firmware import machine, tarnel_efi, uefi_run  # noqa: E402
from firmware_console import (BOOT_MANAGER, PROMPT, ConsoleBoot, fresh_vars,  # noqa: E402
                              read_volume)
from tarnel_test import make_tree, random_bytes, snapshot, text_bytes  # noqa: E402

PAYLOAD_TREE = {"notes.txt": text_bytes(4000, 7), "bin/": None, "bin/blob": random_bytes(30000, 8)}
# bcfg refuses -opt for the option at index 0: the entry gets its data at
# index 1, behind a placeholder removed afterwards.
SETUP = ["bcfg boot dump -v"] + ["bcfg boot rm 0"] * 12 + [
    'bcfg boot add 0 fs0:\\Tarnel.efi "Tarnel x"',
    'bcfg boot add 0 fs0:\\Tarnel.efi "placeholder"',
    "bcfg boot -opt 1 fs0:\\x.opt",
    "bcfg boot rm 0",
    "bcfg boot dump -v",
]


class LoadOptions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-options-")
        folder = os.path.join(cls.work, "fs0")
        payload_tree = os.path.join(cls.work, "payload")
        make_tree(payload_tree, PAYLOAD_TREE)
        subprocess.run(["7zz", "a", "-bd", os.path.join(folder, "payload.7z"), "."],
                       cwd=payload_tree, check=True, stdout=subprocess.DEVNULL)
        cls.payload = snapshot(payload_tree)
        make_tree(folder, {"x.opt": "x \\payload.7z \\out".encode("utf-16-le")})
        image = os.path.join(cls.work, "fs0.img")
        vars_copy = fresh_vars(os.path.join(cls.work, "vars.fd"))
        uefi_run.build_image(image, tarnel_efi(), folder, SETUP, 64, cls.work)
        finished, console, _ = uefi_run.boot(machine(), image, vars_copy, 1024, 120)
        if not finished:
            raise uefi_run.FirmwareRunError("the Shell did not power off", console)
        cls.setup_volume = os.path.join(cls.work, "setup")
        read_volume(image, cls.setup_volume)
        results = uefi_run.collect_results(cls.setup_volume, SETUP)[0]
        cls.firmware_entries, cls.own_entries = results[0].output, results[-1].output
        with ConsoleBoot(image, vars_copy) as boot:
            boot.wait_for('starting Boot0000 "Tarnel x"', 120)
            # The boot manager's next entry once Tarnel returned.
            cls.extraction = boot.wait_for(BOOT_MANAGER, 180)
        cls.volume = os.path.join(cls.work, "after")
        read_volume(image, cls.volume)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_the_setup_wrote_the_entry(self):
        self.assertRegex(self.own_entries, r"Desc +- Tarnel x\s+DevPath +- .*\\Tarnel\.efi\s+"
                                           r"Optional- Y\s+00000000: 78 00 20 00 5C 00")

    def test_the_firmware_s_own_entry_for_the_disk_carries_data_that_is_no_text(self):
        entries = self.firmware_entries.split("Option: ")
        disk = [entry for entry in entries if "Optional- Y" in entry and "Pci(" in entry]
        self.assertTrue(disk, self.firmware_entries)
        for entry in disk:
            first_bytes = re.search(r"00000000: ((?:[0-9A-F]{2}[ -]){2})", entry).group(1)
            unit = int(first_bytes[3:5] + first_bytes[0:2], 16)
            # What Tarnel reads as no command line: it starts with no ASCII character.
            self.assertFalse(0x20 < unit < 0x7F, entry)

    def test_a_text_command_line_runs_with_no_typing_and_returns(self):
        # EFI_SUCCESS: the boot manager shows its menu.
        self.assertEqual(BOOT_MANAGER.findall(self.extraction), ["UiApp"])
        self.assertIn("Extracted \\out\\bin\\blob (30000 bytes)", self.extraction)
        self.assertNotIn(PROMPT, self.extraction)
        self.assertEqual(snapshot(os.path.join(self.volume, "out")), self.payload)

if __name__ == "__main__":
    unittest.main()
