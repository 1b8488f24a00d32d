"""The two commands the power-cut tests cut short, on their own FAT images:
an x that replaces many files in three directories, and an a that replaces
an archive. Each case makes its pristine image, the command lines, the cut
moments and the judge of a read-back tree (see power_cut.cut_series)."""

import os
import shutil
import subprocess

import power_cut
from cut_state import judge
from firmware import tarnel_efi, tarnel_host, efi_arch
from tarnel_test import make_tree, random_bytes, text_bytes

DIRECTORIES = 3
FILES = 120  # of which every sixth is new: no old file of its name


def _host(arguments, cwd):
    done = subprocess.run([tarnel_host()] + arguments, cwd=cwd, stdout=subprocess.PIPE)
    assert done.returncode == 0, done.stdout


class ExtractCase:
    """x fs2:\\new.7z fs2:\\ over out\\d0 .. d2, settled by x of a marker
    file into each of them."""
    settle_line = "Tarnel.efi x fs1:\\mark.7z fs1:\\"
    cut_line = "Tarnel.efi x fs2:\\new.7z fs2:\\"

    def __init__(self, work):
        self.new, self.old = {}, {}
        for i in range(FILES):
            name = "out/d%d/f%03d.bin" % (i % DIRECTORIES, i)
            self.new[name] = random_bytes(2000 + 37 * i, i)
            if i % 6:
                self.old[name] = text_bytes(1000 + i, 1000 + i)
        folder = os.path.join(work, "x-volume")
        make_tree(os.path.join(work, "x-payload"), self.new)
        make_tree(os.path.join(work, "x-marks"),
                  {"out/d%d/mark" % d: b"mark" for d in range(DIRECTORIES)})
        make_tree(folder, self.old)
        _host(["a", os.path.join(folder, "new.7z"), "."], os.path.join(work, "x-payload"))
        _host(["a", os.path.join(folder, "mark.7z"), "."], os.path.join(work, "x-marks"))
        self.pristine = power_cut.data_image(os.path.join(work, "x.img"), folder)

    def cuts(self, count):
        """count cuts spread over the files, each a little after the k-th
        Extracted line: at a different step of the next file."""
        return [power_cut.Cut("Extracted ", 1 + (FILES - 1) * (i + 1) // (count + 1),
                              0.007 * (i % 6)) for i in range(count)]

    def judge(self, folder, settled):
        files = {name: (self.old.get(name), lambda data, name=name: data == self.new[name])
                 for name in self.new}
        return judge(folder, files, settled)


class CreateCase:
    """a fs2:\\t.7z fs2:\\src over an old t.7z, settled by an a of another
    archive in the same directory."""
    settle_line = "Tarnel.efi a fs1:\\m.7z fs1:\\marksrc"
    cut_line = "Tarnel.efi a fs2:\\t.7z fs2:\\src"
    OLD = b"the archive before the cut " * 2000

    def __init__(self, work):
        folder = os.path.join(work, "a-volume")
        make_tree(folder, {"t.7z": self.OLD, "src/a.txt": text_bytes(1 << 20, 1),
                           "src/b.bin": random_bytes(256 << 10, 2), "marksrc/m": b"m"})
        self.pristine = power_cut.data_image(os.path.join(work, "a.img"), folder)
        self.work = work
        self.new_bytes = None
        self.seconds = None

    def calibrate(self, timeout):
        """One whole run: the new archive's bytes, and the seconds it takes."""
        boot = power_cut.boot_image(self.work, tarnel_efi(),
                                    ["echo " + power_cut.MARK, self.cut_line])
        spare = os.path.join(self.work, "spare.img")
        image = os.path.join(self.work, "calibration.img")
        shutil.copyfile(self.pristine, spare)
        shutil.copyfile(self.pristine, image)
        outcome = power_cut.cut_boot(efi_arch(), [boot, spare, image], None, timeout,
                                     end_text="Added ")
        seen = os.path.join(self.work, "calibration")
        power_cut.read_back(image, seen)
        with open(os.path.join(seen, "t.7z"), "rb") as handle:
            self.new_bytes = handle.read()
        self.seconds = outcome.seconds
        return outcome

    def cuts(self, fractions):
        return [power_cut.Cut(power_cut.MARK, 1, self.seconds * f) for f in fractions]

    def judge(self, folder, settled):
        return judge(folder, {"t.7z": (self.OLD, lambda data: data == self.new_bytes)}, settled)


def check_records(test, records, moment, killed=False):
    """What every cut must give: no problem or damage after it, and a
    settling run that succeeds and leaves none, reporting what it put back.
    moment(record) names the cut; killed: the command was still running."""
    for index, record in enumerate(records):
        with test.subTest(cut=index, after=moment(record)):
            if killed:
                test.assertTrue(record.killed, "the command ended before the cut")
            test.assertEqual(record.problems, [])
            test.assertEqual(record.damage, [])
            test.assertEqual(record.settle_status, 0)
            test.assertEqual(record.settled_problems, [])
            test.assertEqual(record.settled_damage, [])
            if "missing" in record.states.values():
                test.assertTrue(record.settle_lines)
