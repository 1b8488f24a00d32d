"""a -m0=lzma2 on the firmware's application processors: the archive is byte
for byte what one processor and Linux write, whatever the number of
processors coding its blocks, and it extracts to the tree. OVMF offers MP
services; AAVMF none, where the blocks are coded on the boot processor,
saying so once. Ctrl-C while the processors code leaves none of them busy:
the next command gets every one."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from firmware import (EFI_ABORTED, efi_arch, run_commands, run_on_host,  # noqa: E402
                      tarnel_efi)
from tarnel_test import make_tree, random_bytes, snapshot, sparse_bytes, text_bytes  # noqa: E402

MIB = 1 << 20
PROCESSORS = 4


def blocks_bytes():
    """Three blocks of 16 MiB and a short one, each with some text to code, so
    that the processors are busy for seconds."""
    data = bytearray(sparse_bytes(40 * MIB + 12345, 31))
    for block in range(3):
        data[block * 16 * MIB + 4096:][:1 * MIB] = text_bytes(1 * MIB, 40 + block)
    return bytes(data)


TREE = {
    "mp/": None,
    "mp/blocks.bin": blocks_bytes(),
    "mp/empty": b"",
    "mp/noise.bin": random_bytes(200000, 32),
    "mp/sub/notes.txt": text_bytes(50000, 33),
}
# Times and attributes differ between the volume and the host's tree.
PACK = "a -m0=lzma2 -mtm=off -mtr=off"
NO_MP_SERVICES = "Tarnel: one processor: the firmware offers no MP services"
NOT_STARTED = "would not start"
# Typed once the progress line shows, which it does while blocks are coded.
INTERRUPT_ON = "Compressing"


class ProcessorsInFirmware(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-uefi-mp-")
        cls.folder = os.path.join(cls.work, "fs0")
        make_tree(cls.folder, TREE)
        host = os.path.join(cls.work, "host.7z")
        status, output = run_on_host(PACK.split() + [host, "mp"], cls.folder)
        assert status == 0, output
        with open(host, "rb") as handle:
            cls.host_archive = handle.read()
        cls.tree = snapshot(os.path.join(cls.folder, "mp"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def boot(self, name, processors, commands, **options):
        out = os.path.join(self.work, name)
        outcome = run_commands(tarnel_efi(), commands, folder=self.folder, out_dir=out,
                               timeout=300, processors=processors, **options)
        return out, outcome

    def check_archive(self, out, name, results, index):
        status, output = results[index]
        self.assertEqual(status, 0, output)
        with open(os.path.join(out, name), "rb") as handle:
            self.assertEqual(handle.read(), self.host_archive, name)

    def check_extracted(self, out, results, index):
        status, output = results[index]
        self.assertEqual(status, 0, output)
        self.assertEqual(snapshot(os.path.join(out, "x", "mp")), self.tree)

    @unittest.skipUnless(efi_arch() == "x86_64", "OVMF's MP services")
    def test_one_processor_and_four_write_the_hosts_bytes_and_ctrl_c_leaves_none_busy(self):
        one, single = self.boot("smp1", 1, [f"Tarnel.efi {PACK} fs0:\\one.7z fs0:\\mp",
                                            "Tarnel.efi x fs0:\\one.7z fs0:\\x"])
        self.check_archive(one, "one.7z", single.results, 0)
        self.check_extracted(one, single.results, 1)
        # A firmware of one processor has nothing to fall back from.
        self.assertNotIn("Tarnel: one processor", single.console)

        four, multi = self.boot(
            "smp4", PROCESSORS,
            [f"Tarnel.efi {PACK} fs0:\\cut.7z fs0:\\mp",
             f"Tarnel.efi {PACK} fs0:\\four.7z fs0:\\mp",
             # Two at once: rounds of two blocks and one of two more.
             f"Tarnel.efi {PACK} -mmt=2 fs0:\\two.7z fs0:\\mp",
             "Tarnel.efi x fs0:\\four.7z fs0:\\x"],
            interrupt_on=INTERRUPT_ON)
        status, output = multi.results[0]
        self.assertEqual(status, EFI_ABORTED, output)
        self.assertEqual(output.replace("\r\n", "\n").splitlines()[-1], "Tarnel: interrupted")
        self.assertFalse(os.path.exists(os.path.join(four, "cut.7z")))
        self.assertRegex(multi.console, r"Compressing +\d+% \(")
        # A processor still busy with the stopped command would refuse the next.
        self.assertNotIn(NOT_STARTED, multi.console)
        self.assertNotIn("Tarnel: one processor", multi.console)
        self.check_archive(four, "four.7z", multi.results, 1)
        self.check_archive(four, "two.7z", multi.results, 2)
        self.check_extracted(four, multi.results, 3)

    @unittest.skipUnless(efi_arch() == "aarch64", "AAVMF has no MP services")
    def test_without_mp_services_one_processor_writes_the_hosts_bytes_saying_so_once(self):
        out, outcome = self.boot("aavmf", PROCESSORS,
                                 [f"Tarnel.efi {PACK} fs0:\\one.7z fs0:\\mp",
                                  f"Tarnel.efi {PACK} -mmt=1 fs0:\\asked.7z fs0:\\mp",
                                  "Tarnel.efi x fs0:\\one.7z fs0:\\x"])
        self.check_archive(out, "one.7z", outcome.results, 0)
        self.check_archive(out, "asked.7z", outcome.results, 1)
        self.check_extracted(out, outcome.results, 2)
        # On the console (standard error), never in redirected output; not
        # for -mmt=1, which asks for one processor.
        self.assertEqual(outcome.console.count(NO_MP_SERVICES), 1, outcome.console[-2000:])
        self.assertNotIn(NO_MP_SERVICES, outcome.results[0].output)


if __name__ == "__main__":
    unittest.main()
