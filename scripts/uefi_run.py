"""The runner of scripts/uefi-run, a module the firmware tests import too.

Runs Tarnel.efi inside the UEFI Shell of OVMF (x86-64) or AAVMF (AArch64)
under QEMU.

Usage:
  scripts/uefi-run --efi build/Tarnel.efi [--arch x86_64|aarch64] [--folder DIR]
                   [--out OUTDIR] [--timeout S] [--memory MIB] [--image-size MIB]
                   [--log FILE] [--disk DIR[,MIB][,ro]]... [--interrupt-on TEXT]
                   [--smp N] [--follow] [--rng] -- 'Tarnel.efi -v' 'Tarnel.efi l fs0:\\a.7z' ...

The machine is the image's architecture (--arch, or else the machine field
of its PE header): x86_64 boots QEMU's q35 machine with OVMF, aarch64 its
virt machine (a Cortex-A57) with AAVMF.

Each argument after "--" is one UEFI Shell command line, run in order from
fs0:\\ (the current directory). The volume fs0: is a FAT image made for the
run: the contents of DIR (if given) and the .efi file at its root. Every
directory on it lists its children sorted by name, as the host build
enumerates them, so both builds pack a tree in the same order.

The run boots once: startup.nsh runs command k with its console output
redirected to fs0:\\tarnel-out\\k.txt and records %lasterror% (the exit
status the Shell saw: 0 for EFI_SUCCESS, 0x15 for EFI_ABORTED) in
fs0:\\tarnel-out\\k.status, then powers the machine off with "reset -s".
Afterwards the whole volume is copied into OUTDIR (a temporary directory,
removed at the end, when --out is not given), each k.txt (UTF-16LE with a
byte-order mark, as the Shell writes it) is converted into k.txt.utf8 next
to it, and the status and output of every command are printed.

Each --disk adds one more FAT volume made from DIR (of MIB MiB, default as
for fs0:; FAT12/16 below 34 MiB), attached read-only with ",ro"; the Shell
maps them as fs1:, fs2:, ... in that order. After the run, each disk's
contents are copied into OUTDIR/disk1, OUTDIR/disk2, ... With
--interrupt-on, Ctrl-C is typed on the console once TEXT has appeared on
it (the progress line goes there, to standard error); once only, since a
second one could reach the Shell after the command and end startup.nsh.

Shell syntax applies to the command lines: '%' starts a variable, '#' a
comment, '^' escapes the next character.

Each command's start shows on the console ("tarnel-run: command K"), and
--follow copies the console to standard output as it comes. A boot is
stopped when it runs past --timeout (or the deadline a test sets in
TARNEL_UEFI_DEADLINE), when startup.nsh ends early (the Shell's prompt comes
back, as it does when a Ctrl-C reaches the Shell itself), and when the
firmware prints nothing for a minute before the Shell starts; that last one
boots again once, saying so. The failure names the command it was in, the
time since power-on and the console's last lines.

Exit status: 0 when the machine ran every command and each succeeded, 3
when every command ran but one or more failed (each is named), 1 on a
timeout, a stall or missing results, 2 for bad usage.

Needs mtools, and qemu-system-x86_64 with OVMF (/usr/share/OVMF) or
qemu-system-aarch64 with AAVMF (/usr/share/AAVMF). There is no KVM here:
QEMU emulates the CPU. A boot to the Shell and power-off take about 6
seconds on x86-64 and 12 on AArch64 (the Shell's 5-second startup.nsh
countdown is cut short by a key press); the commands' own time comes on top.

Tests import this file as a module and call run_commands().
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# How each architecture's firmware boots: the QEMU machine, the firmware's
# code and variable store (copied for each run), and the file the boot
# manager starts from removable media.
Machine = collections.namedtuple("Machine", "qemu options code vars boot_file")
MACHINES = {
    "x86_64": Machine("qemu-system-x86_64", ["-machine", "q35"],
                      "/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_VARS_4M.fd",
                      "BOOTX64.EFI"),
    "aarch64": Machine("qemu-system-aarch64", ["-machine", "virt", "-cpu", "cortex-a57"],
                       "/usr/share/AAVMF/AAVMF_CODE.fd", "/usr/share/AAVMF/AAVMF_VARS.fd",
                       "BOOTAA64.EFI"),
}
# IMAGE_FILE_MACHINE_* of the PE header.
PE_MACHINES = {0x8664: "x86_64", 0xAA64: "aarch64"}
RESULTS_DIR = "tarnel-out"
MIB = 1024 * 1024


class FirmwareRunError(Exception):
    """The machine did not run every command to the end."""

    def __init__(self, message, console):
        super().__init__(message)
        self.console = console


# What run_commands gives back: one CommandResult per command, the seconds
# from power-on to power-off, and the serial console (escape codes removed).
RunOutcome = collections.namedtuple("RunOutcome", "results seconds console")


class CommandResult:
    """One command line's exit status (None if the Shell printed none) and
    its redirected console output, decoded, with the Shell's CRLF kept."""

    def __init__(self, command, status, output):
        self.command = command
        self.status = status
        self.output = output

    def __iter__(self):
        return iter((self.status, self.output))

    def __repr__(self):
        return "CommandResult(%r, %r, %r)" % (self.command, self.status, self.output)


def _mtools_env():
    env = dict(os.environ)
    env["MTOOLS_SKIP_CHECK"] = "1"
    # mtools converts names through the locale: in any but a UTF-8 one, a
    # non-ASCII host name lands on the volume as mojibake.
    env["LC_ALL"] = "C.UTF-8"
    return env


class MtoolsError(subprocess.CalledProcessError):
    """An mtools command that failed, with what it said: the only account of
    what it found on the volume."""

    def __str__(self):
        said = self.output.decode("utf-8", "replace").strip() if self.output else ""
        return super().__str__() + (": " + said if said else "")


def _mtool(*arguments):
    done = subprocess.run(arguments, env=_mtools_env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise MtoolsError(done.returncode, arguments, done.stdout)


def _tree_size(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            total += os.path.getsize(os.path.join(root, name))
    return total


def _default_image_mib(folder, efi):
    content = os.path.getsize(efi) + (_tree_size(folder) if folder else 0)
    # Room for what the commands write: extracted trees and new archives.
    return max(64, 3 * content // MIB + 64)


def _cluster_sectors(sectors):
    # FAT32 needs at least 65525 clusters; beyond that, bigger clusters keep
    # the firmware's FAT driver from walking long cluster chains.
    cluster = 1
    while cluster < 64 and sectors // (cluster * 2) >= 70000:
        cluster *= 2
    return cluster


def _startup_script(commands):
    lines = ["@echo -off", "fs0:", "cd \\"]
    for index, command in enumerate(commands):
        lines.append("echo %s%d" % (MARKER, index))
        lines.append("%s > fs0:\\%s\\%d.txt" % (command, RESULTS_DIR, index))
        lines.append("echo %%lasterror%% > fs0:\\%s\\%d.status" % (RESULTS_DIR, index))
    lines.append("reset -s")
    return "\r\n".join(lines) + "\r\n"


def _runs(folder, names):
    """Splits sorted names into runs of files and runs of directories."""
    runs = []
    for name in names:
        is_dir = os.path.isdir(os.path.join(folder, name))
        if runs and runs[-1][0] == is_dir:
            runs[-1][1].append(name)
        else:
            runs.append((is_dir, [name]))
    return runs


def _fill_sorted(image, folder):
    """Copies folder's tree onto the volume so that every directory lists
    its children sorted by name, as the host build enumerates them: FAT
    keeps entries in the order they were made, and mcopy -s would follow
    the host's unsorted readdir order."""
    pending = [("", folder)]
    while pending:
        target, source = pending.pop()
        names = sorted(os.listdir(source))
        for is_dir, run in _runs(source, names):
            if is_dir:
                _mtool("mmd", "-i", image, "-D", "o", *["::/" + target + n for n in run])
            else:
                _mtool("mcopy", "-i", image, "-D", "o", *[os.path.join(source, n) for n in run],
                       "::/" + target)
        pending += [(target + n + "/", os.path.join(source, n)) for n in reversed(names)
                    if os.path.isdir(os.path.join(source, n))]


# One more volume: its contents, its size and whether QEMU attaches it
# read-only. Files named in read_only_files get FAT's read-only attribute;
# each (name, kept) of cut_files has its cluster chain end after the cluster
# holding byte kept, while its entry keeps the whole size: a file that fails
# to read there, as a damaged volume's would.
Disk = collections.namedtuple("Disk", "folder image_mib read_only read_only_files cut_files",
                              defaults=(None, False, (), ()))


def _clusters(image, name):
    listing = subprocess.run(["mshowfat", "-i", image, "::/" + name], env=_mtools_env(),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    runs = re.findall(rb"<(\d+)(?:-(\d+))?>", listing.stdout)
    if listing.returncode != 0 or not runs:
        raise MtoolsError(listing.returncode, ["mshowfat", image, name], listing.stdout)
    return [c for first, last in runs for c in range(int(first), int(last or first) + 1)]


def cut_chain(image, name, kept):
    """Ends name's cluster chain on the FAT16 or FAT32 volume after the
    cluster holding byte kept, in every copy of the table."""
    with open(image, "r+b") as handle:
        boot = handle.read(512)
        sector, per_cluster, reserved = (int.from_bytes(boot[11:13], "little"), boot[13],
                                         int.from_bytes(boot[14:16], "little"))
        fats, fat16_sectors = boot[16], int.from_bytes(boot[22:24], "little")
        fat_sectors = fat16_sectors or int.from_bytes(boot[36:40], "little")
        width, end = (2, 0xFFFF) if fat16_sectors else (4, 0x0FFFFFFF)
        chain = _clusters(image, name)
        last = chain[kept // (sector * per_cluster)]
        if boot[54:59] == b"FAT12":
            raise ValueError("%s: cutting a chain needs FAT16 or FAT32" % image)
        for copy in range(fats):
            handle.seek((reserved + copy * fat_sectors) * sector + last * width)
            handle.write(end.to_bytes(width, "little"))


def format_volume(image, image_mib, folder, label):
    sectors = image_mib * 2048
    with open(image, "wb") as handle:
        handle.truncate(sectors * 512)
    if image_mib >= 34:
        _mtool("mformat", "-i", image, "-F", "-T", str(sectors), "-c",
               str(_cluster_sectors(sectors)), "-v", label, "::")
    else:
        # Too small for FAT32: mformat picks FAT12 or FAT16.
        _mtool("mformat", "-i", image, "-T", str(sectors), "-v", label, "::")
    if folder:
        _fill_sorted(image, folder)


def build_image(image, efi, folder, commands, image_mib, work):
    format_volume(image, image_mib, folder, "TARNEL")
    _mtool("mcopy", "-i", image, "-D", "o", efi, "::/" + os.path.basename(efi))
    script = os.path.join(work, "startup.nsh")
    # UCS-2 with a byte-order mark: the Shell reads a script without one
    # byte by byte, which would garble non-ASCII command lines.
    with open(script, "wb") as handle:
        handle.write(b"\xff\xfe" + _startup_script(commands).encode("utf-16-le"))
    _mtool("mcopy", "-i", image, "-D", "o", script, "::/startup.nsh")
    _mtool("mmd", "-i", image, "-D", "o", "::/" + RESULTS_DIR)


_ANSI = re.compile(rb"\x1b\[[0-9;?=]*[A-Za-z]")
# The Shell's startup.nsh countdown: the Shell runs and is about to start
# the script.
SHELL_COUNTDOWN = b"any other key"
# Echoed by startup.nsh before each command, so that the console says which
# one runs (the commands' own output goes to files).
MARKER = "tarnel-run: command "
_MARKER = re.compile(rb"tarnel-run: command (\d+)")
# The Shell's prompt: shown only once startup.nsh has ended, which it does
# early when a Ctrl-C reaches the Shell itself.
_PROMPT = re.compile(rb"(?:^|\n)\s*(?:FS\d+:[^\r\n>]*|Shell)> *$")
# Silence before the Shell starts longer than this is a boot that hangs: a
# normal one is silent for about 5 s after the firmware's banner.
STALL_SECONDS = 60


class _Console:
    """Collects QEMU's serial console, notes when it last printed and which
    command runs, and skips the Shell's startup.nsh countdown with a key
    press once the prompt for it shows (if the key is missed, the countdown
    simply runs out). With interrupt_on, Ctrl-C is typed once that text
    shows; with follow, the console is copied to follow as it comes. With
    stop_on (a regular expression), the machine is stopped once a console
    line matches it: one with no Shell to run startup.nsh never powers off.
    """

    def __init__(self, process, interrupt_on=None, follow=None, stop_on=None):
        self.process = process
        self.data = bytearray()
        self.started = time.monotonic()
        self.last_output = self.started
        self.shell_started = False
        self.command = None
        self.prompt_seen = False
        self.follow = follow
        self.interrupt_on = interrupt_on.encode() if interrupt_on else None
        self.interrupted_at = None
        self.stop_on = re.compile(stop_on.encode() + rb"[^\n]*\n") if stop_on else None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(4096)
            if not chunk:
                return
            self.data += chunk
            self.last_output = time.monotonic()
            if self.follow:
                self.follow.write(_ANSI.sub(b"", chunk).decode("utf-8", "replace"))
                self.follow.flush()
            recent = _ANSI.sub(b"", bytes(self.data[-4096:]))
            if not self.shell_started and SHELL_COUNTDOWN in recent:
                self.shell_started = True
                self._press_key(b" ")
            markers = _MARKER.findall(recent)
            if markers:
                self.command = int(markers[-1])
            if self.shell_started and _PROMPT.search(recent[-200:]):
                self.prompt_seen = True
            if (self.interrupt_on and self.interrupted_at is None and
                    self.interrupt_on in recent):
                # Typed once: the command watches for it from its start,
                # and one that reached the Shell after the command ended
                # would end startup.nsh.
                self.interrupted_at = len(self.data)
                self._press_key(b"\x03")
            if self.stop_on and self.stop_on.search(recent):
                self.process.kill()
                self.stop_on = None

    def _press_key(self, key):
        try:
            self.process.stdin.write(key)
            self.process.stdin.flush()
        except (OSError, ValueError):
            pass

    def stalled(self, now):
        return not self.shell_started and now - self.last_output > STALL_SECONDS

    def text(self):
        self.thread.join(timeout=5)
        return _ANSI.sub(b"", bytes(self.data)).decode("utf-8", "replace")


def image_arch(efi):
    """The architecture a PE image is for, from its header's machine field;
    None if it is no PE image or for another machine."""
    with open(efi, "rb") as handle:
        header = handle.read(4096)
    if header[:2] != b"MZ" or len(header) < 0x40:
        return None
    pe = int.from_bytes(header[0x3C:0x40], "little")
    if header[pe:pe + 4] != b"PE\0\0":
        return None
    return PE_MACHINES.get(int.from_bytes(header[pe + 4:pe + 6], "little"))


# How a boot ended: "off" (the machine powered off), "timeout", "stalled"
# (silent before the Shell started) or "prompt" (startup.nsh ended early);
# the console text, the seconds since power-on, and the index of the
# command that ran last (None before the first).
Boot = collections.namedtuple("Boot", "end console seconds command")


def qemu_command(machine, vars_copy, drives, memory_mib, reboot=False, cache=None, rng=False,
                 processors=None):
    """QEMU's command line for the Machine with the variable store copy and
    the (path, read_only) drives, which the firmware maps in that order. A
    reset ends QEMU unless reboot; cache is QEMU's cache mode of the drives
    (writethrough, for a test that kills the machine). With rng, a virtio
    random number device (after the drives, which keep their places) gives
    the firmware its EFI_RNG_PROTOCOL; without it the firmware has none.
    With processors, the machine has that many, each emulated on a host
    thread of its own."""
    command = [machine.qemu] + machine.options + [
        "-nographic", "-net", "none", "-m", str(memory_mib),
        "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + machine.code,
        "-drive", "if=pflash,format=raw,unit=1,file=" + vars_copy,
    ]
    if processors:
        command += ["-smp", str(processors), "-accel", "tcg,thread=multi"]
    if not reboot:
        command.append("-no-reboot")
    for index, (path, read_only) in enumerate(drives):
        command += ["-drive", "if=none,format=raw,id=disk%d,file=%s%s%s" %
                    (index, path, ",readonly=on" if read_only else "",
                     ",cache=" + cache if cache else ""),
                    "-device", "virtio-blk-pci,drive=disk%d" % index]
    if rng:
        command += ["-device", "virtio-rng-pci"]
    return command


def _watch(process, console, timeout):
    """Waits for the machine to power off; stops it on a timeout, a stall
    or an early prompt. Returns how the boot ended."""
    while True:
        try:
            process.wait(timeout=0.5)
            return "off"
        except subprocess.TimeoutExpired:
            pass
        now = time.monotonic()
        for end, happened in (("timeout", now - console.started > timeout),
                              ("stalled", console.stalled(now)),
                              ("prompt", console.prompt_seen)):
            if happened:
                process.kill()
                process.wait()
                return end


def boot(machine, image, vars_copy, memory_mib, timeout, extra_images=(), interrupt_on=None,
         follow=None, stop_on=None, rng=False, processors=None):
    """Boots the image (and the (path, read_only) extra images after it) on
    the Machine; returns a Boot. A boot stopped by stop_on (see _Console)
    ends as "off"."""
    process = subprocess.Popen(qemu_command(machine, vars_copy,
                                            [(image, False)] + list(extra_images), memory_mib,
                                            rng=rng, processors=processors),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    console = _Console(process, interrupt_on, follow, stop_on)
    end = _watch(process, console, timeout)
    seconds = time.monotonic() - console.started
    text = console.text()
    process.stdin.close()
    process.stdout.close()
    return Boot(end, text, seconds, console.command)


def _decode_shell_text(data):
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", "replace")
    return data.decode("utf-8", "replace")


def _parse_status(text):
    text = text.strip()
    if not text:
        return None
    try:
        return int(text, 16) if text.lower().startswith("0x") else int(text)
    except ValueError:
        return None


def collect_results(volume, commands):
    results = []
    folder = os.path.join(volume, RESULTS_DIR)
    for index, command in enumerate(commands):
        base = os.path.join(folder, str(index))
        if not os.path.exists(base + ".status"):
            return results, index
        output = ""
        if os.path.exists(base + ".txt"):
            with open(base + ".txt", "rb") as handle:
                output = _decode_shell_text(handle.read())
            with open(base + ".txt.utf8", "w", encoding="utf-8", newline="") as handle:
                handle.write(output)
        with open(base + ".status", "rb") as handle:
            status = _parse_status(_decode_shell_text(handle.read()))
        results.append(CommandResult(command, status, output))
    return results, None


def _make_disks(work, efi, folder, commands, image_mib, disks):
    """Writes fs0: and the extra volumes; returns fs0:'s image and the
    (path, read_only) of each extra one."""
    image = os.path.join(work, "volume.img")
    build_image(image, efi, folder, commands, image_mib or _default_image_mib(folder, efi), work)
    extra = []
    for index, disk in enumerate(disks, 1):
        path = os.path.join(work, "disk%d.img" % index)
        mib = disk.image_mib or max(64, 3 * (_tree_size(disk.folder) if disk.folder else 0)
                                    // MIB + 64)
        format_volume(path, mib, disk.folder, "DISK%d" % index)
        for name in disk.read_only_files:
            _mtool("mattrib", "-i", path, "+r", "::/" + name)
        for name, kept in disk.cut_files:
            cut_chain(path, name, kept)
        extra.append((path, disk.read_only))
    return image, extra


def _copy_back(image, extra, volume, out_dir):
    os.makedirs(volume, exist_ok=True)
    _mtool("mcopy", "-i", image, "-s", "-n", "::/*", volume)
    if not out_dir:
        return
    for index, (path, _) in enumerate(extra, 1):
        target = os.path.join(out_dir, "disk%d" % index)
        os.makedirs(target, exist_ok=True)
        listing = subprocess.run(["mdir", "-i", path, "-b", "::/"], env=_mtools_env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if listing.stdout.strip():
            _mtool("mcopy", "-i", path, "-s", "-n", "::/*", target)


# When set (seconds since the epoch), every boot ends by then: a test's
# deadline, inside the one its test driver kills it at.
DEADLINE_VARIABLE = "TARNEL_UEFI_DEADLINE"


def _time_left(timeout):
    deadline = os.environ.get(DEADLINE_VARIABLE)
    if not deadline:
        return timeout
    return max(1.0, min(timeout, float(deadline) - time.time()))


def _boot_with_retry(machine, work, make_disks, memory_mib, timeout, interrupt_on, follow, rng,
                     processors):
    """Boots once more, on fresh disks, when the first boot stalls before
    the Shell; returns the last Boot and its disks."""
    for attempt in (1, 2):
        vars_copy = os.path.join(work, "vars.fd")
        shutil.copyfile(machine.vars, vars_copy)
        image, extra = make_disks()
        outcome = boot(machine, image, vars_copy, memory_mib, _time_left(timeout), extra,
                       interrupt_on, follow, rng=rng, processors=processors)
        if outcome.end != "stalled" or attempt == 2:
            return outcome, image, extra
        sys.stderr.write("uefi-run: the firmware printed nothing for %d s after its banner "
                         "(%.0f s after power-on); booting again\n"
                         % (STALL_SECONDS, outcome.seconds))


def _last_lines(console, count=20):
    return "\n".join(console.rstrip().splitlines()[-count:])


def _failure(outcome, commands, missing):
    """Says how a boot that did not run every command ended."""
    def name(index):
        return "command %d (%s)" % (index, commands[index]) if index is not None else "the end"
    when = "%.1f s after power-on" % outcome.seconds
    if outcome.end == "timeout":
        where = "in " + name(outcome.command) if outcome.command is not None else (
            "before the first command" + ("" if outcome.console else ", with no output at all"))
        text = "the firmware timed out %s, %s" % (when, where)
    elif outcome.end == "stalled":
        text = ("the firmware printed nothing for %d s after its banner, twice (%s)"
                % (STALL_SECONDS, when))
    elif outcome.end == "prompt":
        text = ("startup.nsh ended early, %s: the Shell's prompt came back in %s"
                % (when, name(outcome.command if outcome.command is not None else missing)))
    else:
        text = "the machine stopped %s before %s" % (when, name(missing))
    return "%s; the console ends with:\n%s" % (text, _last_lines(outcome.console))


def run_commands(efi, commands, folder=None, out_dir=None, timeout=240, memory_mib=1024,
                 image_mib=None, log=None, arch=None, disks=(), interrupt_on=None,
                 follow=None, rng=False, processors=None):
    """Runs the command lines in one boot on the machine of arch (default:
    the image's own) and returns a RunOutcome; the volume is copied into
    out_dir (created if missing), each Disk of disks into out_dir/disk1,
    disk2, ... With interrupt_on, Ctrl-C is typed once that text shows on the
    console; with follow (a text stream), the console is copied there as it
    comes; with rng, the machine has a random number device; with processors,
    it has that many (QEMU's -smp). A boot that stalls before the Shell
    starts is made again once.
    Raises FirmwareRunError when not every command got to record its
    status."""
    commands = list(commands)
    arch = arch or image_arch(efi)
    if arch not in MACHINES:
        raise ValueError("%s: not a PE image for %s" % (efi, " or ".join(MACHINES)))
    machine = MACHINES[arch]
    with tempfile.TemporaryDirectory(prefix="uefi-run-") as work:
        outcome, image, extra = _boot_with_retry(
            machine, work, lambda: _make_disks(work, efi, folder, commands, image_mib, disks),
            memory_mib, timeout, interrupt_on, follow, rng, processors)
        if log:
            with open(log, "w", encoding="utf-8") as handle:
                handle.write(outcome.console)
        volume = out_dir or os.path.join(work, "volume")
        _copy_back(image, extra, volume, out_dir)
        results, missing = collect_results(volume, commands)
    if missing is not None or outcome.end != "off":
        raise FirmwareRunError(_failure(outcome, commands, missing), outcome.console)
    return RunOutcome(results, outcome.seconds, outcome.console)


def _report(results, seconds):
    for index, result in enumerate(results):
        status = "none" if result.status is None else "0x%x" % result.status
        print("[%d] status %s: %s" % (index, status, result.command))
        for line in result.output.replace("\r\n", "\n").splitlines():
            print("    " + line)
    print("booted and ran %d command(s) in %.1f s" % (len(results), seconds))


def _disk_argument(parser, text):
    """A --disk value, DIR[,MIB][,ro], as a Disk."""
    parts = text.split(",")
    folder, size, read_only = parts[0], None, False
    for part in parts[1:]:
        if part == "ro":
            read_only = True
        elif part.isdigit():
            size = int(part)
        else:
            parser.error("--disk %s: expected DIR[,MIB][,ro]" % text)
    if not os.path.isdir(folder):
        parser.error("no such directory: %s" % folder)
    return Disk(folder, size, read_only, ())


def main(argv):
    parser = argparse.ArgumentParser(
        prog="uefi-run", description=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        usage="%(prog)s --efi FILE [--arch ARCH] [--folder DIR] [--out OUTDIR] [--timeout S] "
              "[--disk DIR[,MIB][,ro]]... [--interrupt-on TEXT] [--smp N] "
              "[--memory MIB] [--image-size MIB] [--log FILE] [--follow] [--rng] -- COMMAND...")
    option = parser.add_argument
    option("--efi", required=True, metavar="FILE", help="the EFI application to put on fs0:")
    option("--arch", choices=sorted(MACHINES),
           help="the machine to boot (default: the one the image's PE header names)")
    option("--folder", metavar="DIR", help="directory whose contents go on fs0:")
    option("--out", metavar="OUTDIR", help="directory to copy the volume into after the run")
    option("--timeout", type=float, metavar="S", default=240, help="seconds (default 240)")
    option("--memory", type=int, metavar="MIB", default=1024, help="guest MiB (default 1024)")
    option("--image-size", type=int, metavar="MIB", help="volume MiB (default: 3x the content)")
    option("--log", metavar="FILE", help="file to save the serial console in")
    option("--disk", action="append", default=[], metavar="DIR[,MIB][,ro]",
           help="one more volume (fs1:, fs2:, ...) from DIR, of MIB MiB, read-only with ro")
    option("--interrupt-on", metavar="TEXT", help="type Ctrl-C once TEXT shows on the console")
    option("--smp", type=int, metavar="N",
           help="processors of the machine, each on a host thread (default 1)")
    option("--follow", action="store_true", help="show the serial console while it runs")
    option("--rng", action="store_true",
           help="give the machine a random number device (EFI_RNG_PROTOCOL)")
    option("commands", nargs="+", metavar="COMMAND", help="UEFI Shell command lines")
    args = parser.parse_args(argv)
    if not os.path.isfile(args.efi):
        parser.error("no such file: %s" % args.efi)
    if args.folder and not os.path.isdir(args.folder):
        parser.error("no such directory: %s" % args.folder)
    if not args.arch and image_arch(args.efi) is None:
        parser.error("%s: not a PE image for %s; give --arch" % (args.efi, " or ".join(MACHINES)))
    if args.out:
        os.makedirs(args.out, exist_ok=True)
    disks = [_disk_argument(parser, text) for text in args.disk]
    try:
        results, seconds, _ = run_commands(args.efi, args.commands, args.folder, args.out,
                                           args.timeout, args.memory, args.image_size, args.log,
                                           args.arch, disks, args.interrupt_on,
                                           sys.stdout if args.follow else None, args.rng,
                                           processors=args.smp)
    except FirmwareRunError as error:
        sys.stderr.write("uefi-run: %s\n" % error)
        return 1
    _report(results, seconds)
    failed = [(i, r) for i, r in enumerate(results) if r.status != 0]
    for index, result in failed:
        status = "none" if result.status is None else "0x%x" % result.status
        sys.stderr.write("uefi-run: command %d (%s) failed: status %s\n"
                         % (index, result.command, status))
    return 3 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
