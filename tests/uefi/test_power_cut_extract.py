"""The power cut during an x that replaces 120 files in three directories
(tests/uefi/power_cut.py): QEMU killed at a few moments spread over the
files, the drives in writethrough mode. After each cut every file is, under
its own name, its old or its new bytes, or missing beside its old copy;
after the next x into those directories every file is old or new and
nothing of ours is left; fsck.fat finds no damaged file at any time (the
space the FAT driver leaves unclaimed is counted and printed).
scripts/power-cut-sweep runs many more cuts."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import power_cut  # noqa: E402
from firmware import efi_arch, tarnel_efi  # noqa: E402
from power_cut_cases import ExtractCase, check_records  # noqa: E402

CUTS = 3
BOOT_TIMEOUT = 100


class PowerCutDuringExtraction(unittest.TestCase):
    def test_every_file_is_old_or_new_and_the_next_x_settles_what_is_left(self):
        work = tempfile.mkdtemp(prefix="tarnel-cut-x-")
        self.addCleanup(shutil.rmtree, work, True)
        case = ExtractCase(work)
        records = power_cut.cut_series(efi_arch(), tarnel_efi(), work, case.pristine,
                                       case.settle_line, case.cut_line, case.cuts(CUTS),
                                       case.judge, BOOT_TIMEOUT)
        print("\n" + power_cut.summary("x", records), file=sys.stderr)
        check_records(self, records, lambda record: record.cut.count, killed=True)


if __name__ == "__main__":
    unittest.main()
