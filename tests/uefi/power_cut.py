"""Cutting the power under Tarnel.efi: the UEFI Shell runs command lines
from startup.nsh on FAT images attached in writethrough mode (each write the
guest makes is on the image when QEMU says it is done), and QEMU is killed
(SIGKILL) at a chosen moment: once a text has shown on the console so many
times, and a delay after that. The images are then read back on the host
(mtools) and checked with fsck.fat -n.

    images = [boot_image(work, efi, script_lines), data_image, ...]
    outcome = cut_boot(arch, images, Cut("Extracted ", 5, 0.0), timeout=120)
"""

import collections
import os
import re
import shutil
import signal
import sys
import subprocess
import tempfile
import threading
import time

from firmware import uefi_run

# Once text has shown count times on the console, wait delay seconds and
# kill QEMU. None: let the machine power itself off.
Cut = collections.namedtuple("Cut", "text count delay")
# What a boot gave: whether QEMU was killed (else it powered off, or timed
# out), the seconds from MARK on the console to end_text there (None when
# either never showed), the console, and whether the firmware stalled
# before the Shell (uefi_run's test), the boot stopped then.
CutOutcome = collections.namedtuple("CutOutcome", "killed timed_out seconds console stalled")

MARK = "tarnel-cut-mark"


def script(lines):
    """A startup.nsh from Shell command lines: echo MARK is a line of its
    own where the moment to measure from is; reset -s at the end."""
    return ["@echo -off", "fs0:", "cd \\"] + list(lines) + ["reset -s"]


def boot_image(work, efi, lines, name="boot.img"):
    """fs0: Tarnel.efi and a startup.nsh of the lines (see script)."""
    image = os.path.join(work, name)
    uefi_run.format_volume(image, 34, None, "BOOT")
    uefi_run._mtool("mcopy", "-i", image, "-D", "o", efi, "::/" + os.path.basename(efi))
    startup = os.path.join(work, "startup.nsh")
    with open(startup, "wb") as handle:
        handle.write(b"\xff\xfe" + "\r\n".join(script(lines) + [""]).encode("utf-16-le"))
    uefi_run._mtool("mcopy", "-i", image, "-D", "o", startup, "::/startup.nsh")
    return image


def data_image(path, folder, mib=34):
    """A FAT image holding folder's tree, sorted as uefi_run fills one."""
    uefi_run.format_volume(path, mib, folder, "DATA")
    return path


# Tarnel's own working files, which a cut may leave half-written.
_WORKING_FILE = re.compile(r"~TRNL\d+\.(TMP|REC|OLD)$", re.IGNORECASE)


def read_back(image, folder):
    """The image's whole tree into folder (emptied first). Returns what could
    not be read, as (path, what mtools said): a cut in the middle of the FAT
    driver's writes may leave a file whose entry and cluster chain disagree,
    and the whole-tree copy then fails; each file is then copied on its own."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    listing = subprocess.run(["mdir", "-i", image, "-/", "-b", "::/"], env=uefi_run._mtools_env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    paths = [line.strip() for line in listing.stdout.splitlines() if line.startswith("::/")]
    if not paths:
        return []
    try:
        uefi_run._mtool("mcopy", "-i", image, "-s", "-n", "-m", "::/*", folder)
        return []
    except uefi_run.MtoolsError:
        pass
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    unreadable = []
    for path in paths:
        target = os.path.join(folder, *path[3:].rstrip("/").split("/"))
        if path.endswith("/"):
            os.makedirs(target, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            uefi_run._mtool("mcopy", "-i", image, "-n", "-m", path, target)
        except uefi_run.MtoolsError as error:
            if os.path.exists(target):
                os.remove(target)
            unreadable.append((path[2:], str(error)))
    return unreadable


def unreadable_problems(unreadable, settled):
    """The unreadable files that are a fault: any after the settling run, and
    before it any but Tarnel's own working files (fsck tells of those)."""
    return ["unreadable %s (%s)" % (path, said) for path, said in unreadable
            if settled or not _WORKING_FILE.search(path)]


# What fsck.fat -n says of space the FAT driver took and never tied to a
# file, or of its own bookkeeping: counted, not a damaged file.
_LOST_CLUSTERS = re.compile(r"Reclaimed (\d+) unused clusters? \((\d+) bytes")
_HARMLESS = re.compile(r"^(fsck\.fat |\S+: \d+ files, |Reclaimed \d+ unused|Free cluster summary"
                       r"|Dirty bit is set|Perform changes|Leaving filesystem unchanged"
                       r"|There are differences between boot sector|  Differences:|  Not automatically"
                       r"|\s*\d+:\d+/\d+|1\) |2\) |3\) |4\) |  Offset|\s*$"
                       r"|Automatically removing dirty bit|\s*Auto-|\*\*\* Filesystem was changed"
                       r"|The changes have not yet been written|  Free cluster summary"
                       # A cut between the driver's writes of its two FAT copies.
                       r"|FATs differ but appear to be intact|  Using first FAT)")


def fsck(image, settled=True):
    """(lost bytes, [lines that tell of a damaged file]) from fsck.fat -n.
    Before the settling run, what it says of Tarnel's own working files (a
    cut between the FAT driver's writes of one) is not damage: that run
    removes them, and its own fsck must then be clean."""
    done = subprocess.run(["fsck.fat", "-n", image], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    lost = sum(int(m.group(2)) for m in _LOST_CLUSTERS.finditer(done.stdout))
    damage = []
    excused = False
    for line in done.stdout.splitlines():
        if line.startswith("/"):
            excused = not settled and bool(_WORKING_FILE.search(line))
        elif not line.startswith("  "):
            excused = False
        if not excused and not _HARMLESS.match(line):
            damage.append(line)
    return lost, damage


def cut_boot(arch, images, cut, timeout, end_text=None, memory_mib=512):
    """Boots the images (fs0: first) and kills QEMU at cut (see Cut)."""
    machine = uefi_run.MACHINES[arch]
    with tempfile.TemporaryDirectory(prefix="power-cut-") as work:
        vars_copy = os.path.join(work, "vars.fd")
        shutil.copyfile(machine.vars, vars_copy)
        process = subprocess.Popen(uefi_run.qemu_command(machine, vars_copy,
                                                         [(image, False) for image in images],
                                                         memory_mib, cache="writethrough"),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        console = uefi_run._Console(process)
        deadline = time.monotonic() + timeout
        marked = ended = timer = None
        killed = threading.Event()
        stalled = False
        while process.poll() is None and time.monotonic() < deadline:
            data = bytes(console.data)
            now = time.monotonic()
            if console.stalled(now):
                stalled = True
                break
            if marked is None and MARK.encode() in data:
                marked = now
            if ended is None and end_text and marked and end_text.encode() in data:
                ended = now
            if cut is not None and timer is None and data.count(cut.text.encode()) >= cut.count:
                timer = threading.Timer(cut.delay, _kill, (process, killed))
                timer.start()
            time.sleep(0.002)
        timed_out = process.poll() is None
        if timed_out:
            process.kill()
        process.wait()
        if timer is not None:
            timer.cancel()
        text = console.text()
        process.stdin.close()
        process.stdout.close()
    seconds = ended - marked if marked and ended else None
    return CutOutcome(killed.is_set(), timed_out and not killed.is_set() and not stalled, seconds,
                      text, stalled)


def _kill(process, killed):
    if process.poll() is None:
        process.send_signal(signal.SIGKILL)
        killed.set()


# One cut of a series: where QEMU was killed, what the cut left (states of
# the files as cut_state.judge gives them, problems), what fsck said of the
# image after the cut and after the next command (lost bytes, damage), and
# the lines that next command printed about settling.
CutRecord = collections.namedtuple(
    "CutRecord", "cut killed states problems lost damage settled_problems settled_lost "
                 "settled_damage settle_status settle_lines")

_SETTLE_LINE = re.compile(r"(Recovered .* from an interrupted run|Removed unfinished .*)$")


def _decode(data):
    return data[2:].decode("utf-16-le", "replace") if data[:2] == b"\xff\xfe" else data.decode()


def _settle_result(boot, folder):
    read_back(boot, folder)
    try:
        with open(os.path.join(folder, "settle.status"), "rb") as handle:
            status = int(_decode(handle.read()).strip(), 0)
        with open(os.path.join(folder, "settle.txt"), "rb") as handle:
            lines = _decode(handle.read()).replace("\r\n", "\n").splitlines()
    except FileNotFoundError:
        return None, []
    return status, [line for line in lines if _SETTLE_LINE.match(line)]


def cut_series(arch, efi, work, pristine, settle_line, cut_line, cuts, judge, timeout):
    """Boots once for each Cut of cuts, and once more at the end. Each boot
    first runs settle_line on fs1: (the image the boot before cut; the
    first time a pristine one), redirected, then cut_line on fs2: (a fresh
    copy of the image pristine) on the console, cut there. judge(folder,
    settled) gives (states, problems) of a read-back tree. Returns one
    CutRecord per cut."""
    records = []
    previous = os.path.join(work, "previous.img")
    shutil.copyfile(pristine, previous)
    seen = os.path.join(work, "seen")
    for index in range(len(cuts) + 1):
        cut = cuts[index] if index < len(cuts) else None
        lines = [settle_line + " > fs0:\\settle.txt", "echo %lasterror% > fs0:\\settle.status"]
        if cut is not None:
            lines += ["echo " + MARK, cut_line]
        boot = boot_image(work, efi, lines)
        current = os.path.join(work, "current.img")
        shutil.copyfile(pristine, current)
        outcome = cut_boot(arch, [boot, previous, current], cut, timeout)
        if outcome.stalled:
            # Nothing is written before the Shell starts: the same disks again.
            sys.stderr.write("power cut: boot %d printed nothing for %d s after the firmware's "
                             "banner; booting again\n" % (index, uefi_run.STALL_SECONDS))
            outcome = cut_boot(arch, [boot, previous, current], cut, timeout)
        if outcome.timed_out or outcome.stalled:
            raise uefi_run.FirmwareRunError(
                "boot %d %s; the console ends with:\n%s" % (
                    index, "stalled twice" if outcome.stalled else "timed out after %d s" % timeout,
                    "\n".join(outcome.console.rstrip().splitlines()[-20:])), outcome.console)
        status, settle_lines = _settle_result(boot, seen)
        unreadable = read_back(previous, seen)
        settled_states, settled_problems = judge(seen, True)
        settled_problems = settled_problems + unreadable_problems(unreadable, True)
        settled_lost, settled_damage = fsck(previous)
        if records:
            records[-1] = records[-1]._replace(
                settled_problems=settled_problems, settled_lost=settled_lost,
                settled_damage=settled_damage, settle_status=status, settle_lines=settle_lines)
        if cut is None:
            break
        unreadable = read_back(current, seen)
        states, problems = judge(seen, False)
        problems = problems + unreadable_problems(unreadable, False)
        lost, damage = fsck(current, settled=False)
        records.append(CutRecord(cut, outcome.killed, states, problems, lost, damage,
                                 None, None, None, None, None))
        shutil.move(current, previous)
    return records


def summary(label, records):
    """The figures of a series, one line."""
    count = collections.Counter()
    for record in records:
        count.update(record.states.values())
    return ("%s: %d cuts (%d killed mid-command); file states %s; cuts with problems %d, after "
            "the next command %d; damage reported by fsck %d, after %d; lost bytes up to %d, "
            "after up to %d; settling lines %d" % (
                label, len(records), sum(r.killed for r in records), dict(count),
                sum(bool(r.problems) for r in records),
                sum(bool(r.settled_problems) or r.settle_status != 0 for r in records),
                sum(bool(r.damage) for r in records), sum(bool(r.settled_damage) for r in records),
                max([r.lost for r in records] or [0]),
                max([r.settled_lost for r in records] or [0]),
                sum(len(r.settle_lines) for r in records)))
