"""a -m0=lzma2 on the firmware's application processors: the archive is byte
for byte what one processor and Linux write, whatever the number of
processors coding its blocks, and it extracts to the tree. OVMF offers MP
services; AAVMF none, where the blocks are coded on the boot processor,
saying so once. Ctrl-C, a volume filling up under x and a and an input that fails to read
give what one processor gives, leave nothing half-done and none of the
processors busy: the next command gets every one."""

import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from firmware import (EFI_ABORTED, efi_arch, run_commands, run_on_host,  # noqa: E402
                      tarnel_efi, uefi_run)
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
OLD_ARCHIVE = b"the old archive, which must survive"
# fs1: a small volume, nearly full: neither the archive nor the tree fits.
SMALL_MIB = 2
FILLER = 1800000
# fs2: the tree again, its blocks.bin unreadable past the start of its third
# block: -mmt=2 codes a round of two blocks before the read fails.
CUT_AT = 35 * MIB
# (key, command line) of the failures: each one's own processors first, then
# one processor.
FAILURES = [
    ("x-full", "Tarnel.efi x fs0:\\host.7z fs1:\\all"),
    ("x-full-1", "Tarnel.efi x -mmt=1 fs0:\\host.7z fs1:\\one"),
    ("a-full", f"Tarnel.efi {PACK} fs1:\\old.7z fs0:\\mp"),
    ("a-full-1", f"Tarnel.efi {PACK} -mmt=1 fs1:\\old.7z fs0:\\mp"),
    ("a-unread", f"Tarnel.efi {PACK} fs0:\\unread.7z fs2:\\mp"),
    ("a-unread-2", f"Tarnel.efi {PACK} -mmt=2 fs0:\\unread2.7z fs2:\\mp"),
    ("a-unread-1", f"Tarnel.efi {PACK} -mmt=1 fs0:\\unread1.7z fs2:\\mp"),
]


def last_line(output):
    return output.replace("\r\n", "\n").splitlines()[-1]


def temporary_files(root):
    return [os.path.join(r, n) for r, _, files in os.walk(root) for n in files
            if re.match(r"~TRNL\d+\.(TMP|OLD|REC)$", n)]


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
        shutil.copy(host, os.path.join(cls.folder, "host.7z"))
        cls.small = os.path.join(cls.work, "small")
        make_tree(cls.small, {"old.7z": OLD_ARCHIVE, "filler.bin": random_bytes(FILLER, 34)})
        cls.small_before = snapshot(cls.small)
        cls.damaged = os.path.join(cls.work, "damaged")
        make_tree(cls.damaged, {"mp/blocks.bin": TREE["mp/blocks.bin"],
                                "mp/notes.txt": TREE["mp/sub/notes.txt"]})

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

        disks = [uefi_run.Disk(self.small, SMALL_MIB),
                 uefi_run.Disk(self.damaged, 64, cut_files=(("mp/blocks.bin", CUT_AT),))]
        four, multi = self.boot(
            "smp4", PROCESSORS,
            [f"Tarnel.efi {PACK} fs0:\\cut.7z fs0:\\mp"] + [c for _, c in FAILURES] +
            [f"Tarnel.efi {PACK} fs0:\\four.7z fs0:\\mp",
             # Two at once: rounds of two blocks and one of two more.
             f"Tarnel.efi {PACK} -mmt=2 fs0:\\two.7z fs0:\\mp",
             "Tarnel.efi x fs0:\\four.7z fs0:\\x"],
            interrupt_on=INTERRUPT_ON, disks=disks)
        self.check_failures(four, dict(zip([k for k, _ in FAILURES], multi.results[1:])))
        results = multi.results[:1] + multi.results[1 + len(FAILURES):]
        status, output = results[0]
        self.assertEqual(status, EFI_ABORTED, output)
        self.assertEqual(output.replace("\r\n", "\n").splitlines()[-1], "Tarnel: interrupted")
        self.assertFalse(os.path.exists(os.path.join(four, "cut.7z")))
        self.assertRegex(multi.console, r"Compressing +\d+% \(")
        # A processor still busy with the stopped command would refuse the next.
        self.assertNotIn(NOT_STARTED, multi.console)
        self.assertNotIn("Tarnel: one processor", multi.console)
        self.check_archive(four, "four.7z", results, 1)
        self.check_archive(four, "two.7z", results, 2)
        self.check_extracted(four, results, 3)

    def check_failures(self, out, results):
        """The failures' statuses and messages are one processor's; each
        leaves no archive, file or temporary behind."""
        failed = {}
        for key, result in results.items():
            with self.subTest(key):
                self.assertEqual(result.status, EFI_ABORTED, result.output)
                failed[key] = last_line(result.output)
        self.assertRegex(failed["x-full-1"],
                         r"^Tarnel: cannot write fs1:\\one\\mp\\blocks\.bin: the volume is full")
        self.assertEqual(failed["x-full"], failed["x-full-1"].replace("\\one\\", "\\all\\"))
        self.assertRegex(failed["a-full-1"],
                         r"^Tarnel: cannot write fs1:\\old\.7z: the volume is full")
        self.assertEqual(failed["a-full"], failed["a-full-1"])
        self.assertRegex(failed["a-unread-1"],
                         r"^Tarnel: cannot read fs2:\\mp\\blocks\.bin: the volume is corrupted")
        for key in ("a-unread", "a-unread-2"):
            self.assertEqual(failed[key], failed["a-unread-1"], key)
        small = os.path.join(out, "disk1")
        self.assertEqual(snapshot(os.path.join(small, "all")), snapshot(os.path.join(small, "one")))
        rest = {k: v for k, v in snapshot(small).items() if not k.startswith(("all", "one"))}
        self.assertEqual(rest, self.small_before)
        for name in ("unread.7z", "unread1.7z", "unread2.7z"):
            self.assertFalse(os.path.exists(os.path.join(out, name)), name)
        for volume in (out, small, os.path.join(out, "disk2")):
            self.assertEqual(temporary_files(volume), [])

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
