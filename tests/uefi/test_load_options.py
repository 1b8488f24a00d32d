"""Tarnel.efi started from boot entries of its own, with no Shell: an
entry's optional data is the command line. A first boot into the Shell
writes the entries with bcfg: Boot0000 with "x \\payload.7z \\out" as
UCS-2 text, Boot0001 with a GUID (as firmware setup menus write one), and
BootNext=0001. The second boot starts Boot0001, which gives the prompt;
reset there, and the boot order starts Boot0000, which extracts with no
typing and returns to the boot manager."""

import os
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
GLOBAL_VARIABLE = "8be4df61-93ca-11d2-aa0d-00e098032b8c"
# Not EDK2's GUID for the entries it makes up itself: the boot manager
# deletes an entry with that one when no device of its own matches it.
NOT_TEXT = bytes.fromhex("d4f0c1a27b3e4c58a1b29e0f6d5c4b3a")
# bcfg refuses -opt for the entry at index 0, so each gets its data at
# index 1, moved there and back.
SETUP = ["bcfg boot rm 0"] * 12 + [
    'bcfg boot add 0 fs0:\\Tarnel.efi "Tarnel x"',
    'bcfg boot add 1 fs0:\\Tarnel.efi "Tarnel data"',
    "bcfg boot -opt 1 fs0:\\data.opt",
    "bcfg boot mv 0 1",
    "bcfg boot -opt 1 fs0:\\x.opt",
    "bcfg boot mv 1 0",
    "setvar BootNext -guid %s -bs -rt -nv =0100" % GLOBAL_VARIABLE,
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
        make_tree(folder, {"x.opt": "x \\payload.7z \\out".encode("utf-16-le"),
                           "data.opt": NOT_TEXT})
        image = os.path.join(cls.work, "fs0.img")
        vars_copy = fresh_vars(os.path.join(cls.work, "vars.fd"))
        uefi_run.build_image(image, tarnel_efi(), folder, SETUP, 64, cls.work)
        setup = uefi_run.boot(machine(), image, vars_copy, 1024, 120)
        if setup.end != "off":
            raise uefi_run.FirmwareRunError("the Shell did not power off (%s)" % setup.end,
                                            setup.console)
        cls.setup_volume = os.path.join(cls.work, "setup")
        read_volume(image, cls.setup_volume)
        results = uefi_run.collect_results(cls.setup_volume, SETUP)[0]
        cls.entries = results[-1].output
        with ConsoleBoot(image, vars_copy) as boot:
            cls.prompt = boot.wait_for(PROMPT, 120)
            boot.type_line("reset")
            boot.wait_for('starting Boot0000 "Tarnel x"', 120)
            # The boot manager's next entry once Tarnel returned.
            cls.extraction = boot.wait_for(BOOT_MANAGER, 180)
        cls.volume = os.path.join(cls.work, "after")
        read_volume(image, cls.volume)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def test_the_setup_wrote_both_entries(self):
        self.assertRegex(self.entries, r"Desc +- Tarnel x\s+DevPath +- .*\\Tarnel\.efi\s+"
                                           r"Optional- Y\s+00000000: 78 00 20 00 5C 00")
        self.assertRegex(self.entries, r"Desc +- Tarnel data\s+.*\s+Optional- Y\s+"
                                           r"00000000: D4 F0 C1 A2")

    def test_optional_data_that_is_no_text_gives_the_prompt(self):
        self.assertEqual(BOOT_MANAGER.findall(self.prompt)[-1], "Tarnel data")
        self.assertEqual(self.prompt.count("Tarnel version "), 1, self.prompt)

    def test_a_text_command_line_runs_with_no_typing_and_returns(self):
        # EFI_SUCCESS: the boot manager shows its menu.
        self.assertEqual(BOOT_MANAGER.findall(self.extraction), ["UiApp"])
        self.assertIn("Extracted \\out\\bin\\blob (30000 bytes)", self.extraction)
        self.assertNotIn(PROMPT, self.extraction)
        self.assertEqual(snapshot(os.path.join(self.volume, "out")), self.payload)


if __name__ == "__main__":
    unittest.main()
