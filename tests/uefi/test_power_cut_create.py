"""The power cut during an a that replaces an archive (tests/uefi/power_cut.py):
one whole run first gives the new archive and how long the command takes;
then QEMU is killed at moments spread over it, most near its end where the
archive is put in place, the drives in writethrough mode. After each cut
the archive is the old or the new one, or missing beside its old copy;
after the next a in that directory it is old or new and nothing of ours is
left; fsck.fat finds no damaged file. scripts/power-cut-sweep runs many
more cuts."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import power_cut  # noqa: E402
from firmware import efi_arch, tarnel_efi  # noqa: E402
from power_cut_cases import CreateCase, check_records  # noqa: E402

# Of the whole run's seconds from its start to its "Added" line.
FRACTIONS = (0.4, 0.9, 0.96)
BOOT_TIMEOUT = 100


class PowerCutDuringCreation(unittest.TestCase):
    def test_the_archive_is_old_or_new_and_the_next_a_settles_what_is_left(self):
        work = tempfile.mkdtemp(prefix="tarnel-cut-a-")
        self.addCleanup(shutil.rmtree, work, True)
        case = CreateCase(work)
        whole = case.calibrate(BOOT_TIMEOUT)
        self.assertIsNotNone(case.seconds, whole.console[-2000:])
        self.assertTrue(case.new_bytes.startswith(b"7z\xbc\xaf\x27\x1c"))
        records = power_cut.cut_series(efi_arch(), tarnel_efi(), work, case.pristine,
                                       case.settle_line, case.cut_line, case.cuts(FRACTIONS),
                                       case.judge, BOOT_TIMEOUT)
        print("\n" + power_cut.summary("a (%.1f s a run)" % case.seconds, records),
              file=sys.stderr)
        check_records(self, records, lambda record: record.cut.delay)


if __name__ == "__main__":
    unittest.main()
