"""Tarnel.efi started by the firmware's boot manager, where no UEFI Shell
runs, driven through the serial console as a user at its prompt drives it.

    with ConsoleBoot(volume_image, vars_copy) as boot:
        boot.wait_for(PROMPT)
        output = boot.command("map")
        boot.type_line("exit")
        boot.wait_for("BdsDxe: loading")

The machine is the one uefi_run boots for the architecture (CTest's
TARNEL_EFI_ARCH), with the firmware's variable store copy given, so that a
test can boot twice on what an earlier boot wrote into it. Unlike
uefi_run's runs, a reset restarts the machine (QEMU does not stop), and the
machine runs until the test ends it: every wait has its own timeout, and
the QEMU process is killed when the block is left. A firmware that prints
nothing for uefi_run's STALL_SECONDS after its banner, before the boot
manager's first line, is started once more, saying so.
"""

import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from firmware import efi_arch, machine, uefi_run  # noqa: E402

PROMPT = "Tarnel> "
# The boot manager's lines as it starts an entry, in OVMF and AAVMF alike.
BOOT_MANAGER = re.compile(r'BdsDxe: (?:loading|starting) Boot[0-9A-F]{4} "([^"]*)"')
_ANSI = re.compile(r"\x1b\[[0-9;?=]*[A-Za-z]")


def volume_image(path, folder, image_mib=64, label="TARNEL"):
    """A FAT image of folder's tree, each directory's entries in name order."""
    uefi_run.format_volume(path, image_mib, folder, label)
    return path


def read_volume(image, target):
    """Copies the whole volume into target (created if missing)."""
    os.makedirs(target, exist_ok=True)
    uefi_run._mtool("mcopy", "-i", image, "-s", "-n", "::/*", target)


def fresh_vars(path):
    """A copy of the firmware's empty variable store."""
    shutil.copyfile(machine().vars, path)
    return path


class ConsoleBoot:
    """One QEMU machine booting from volume (and the extra images after
    it), its serial console collected and typed into."""

    def __init__(self, volume, vars_copy, extra_images=(), memory_mib=1024, on=None):
        on = on or machine()  # or another uefi_run.Machine, a Secure Boot one say
        # A reset restarts the machine.
        self.command_line = uefi_run.qemu_command(
            on, vars_copy, [(path, False) for path in [volume] + list(extra_images)], memory_mib,
            reboot=True)
        self.data = bytearray()
        self.seen = 0  # where in the cleaned console the next wait starts looking
        self.process = None
        self.restarted = False

    def __enter__(self):
        self._start()
        return self

    def _start(self):
        self.data = bytearray()
        self.seen = 0
        self.last_output = time.monotonic()
        self.process = subprocess.Popen(self.command_line, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.thread = threading.Thread(target=self._read, args=(self.process,), daemon=True)
        self.thread.start()

    def _stalled(self):
        """Silent since the firmware's banner, before the boot manager's
        first line: a boot that hangs, as uefi_run tells one."""
        return (b"BdsDxe" not in self.data and
                time.monotonic() - self.last_output > uefi_run.STALL_SECONDS)

    def _boot_again(self):
        sys.stderr.write("firmware console: the %s firmware printed nothing for %d s after its "
                         "banner; booting again\n" % (efi_arch(), uefi_run.STALL_SECONDS))
        self.restarted = True
        self.stop()
        self._start()

    def __exit__(self, *_):
        self.stop()

    def _read(self, process):
        while True:
            chunk = process.stdout.read1(4096)
            if not chunk:
                return
            self.data += chunk
            self.last_output = time.monotonic()

    def text(self, start=0):
        """The console from start on, escape sequences removed."""
        return _ANSI.sub("", bytes(self.data[start:]).decode("utf-8", "replace"))

    def wait_for(self, wanted, timeout=60):
        """Waits for wanted (text or a compiled pattern) after what earlier
        waits saw; returns the console between them, wanted included."""
        deadline = time.monotonic() + timeout
        while True:
            # Every escape sequence before the match is complete, so indexes
            # into the cleaned text stay where they were.
            text = self.text()
            found = (wanted.search(text, self.seen) if hasattr(wanted, "search") else
                     re.compile(re.escape(wanted)).search(text, self.seen))
            if found:
                start, self.seen = self.seen, found.end()
                return text[start:found.end()]
            if not self.restarted and self._stalled():
                self._boot_again()
                deadline = time.monotonic() + timeout
                continue
            stopped = self.process.poll() is not None
            if stopped or time.monotonic() > deadline:
                raise uefi_run.FirmwareRunError(
                    "waiting for %r on the %s console: %s; it ends with:\n%s" % (
                        getattr(wanted, "pattern", wanted), efi_arch(),
                        "the machine stopped" if stopped else "%d s passed" % timeout,
                        text[-1500:]),
                    text)
            time.sleep(0.05)

    def type_keys(self, keys):
        self.process.stdin.write(keys.encode("utf-8") if isinstance(keys, str) else keys)
        self.process.stdin.flush()

    def type_line(self, line):
        self.type_keys(line + "\r")

    def command(self, line, timeout=120):
        """Types line at the prompt, waits for the next prompt and returns
        the output between them ("\\r\\n" made "\\n"), the echo left out."""
        self.type_line(line)
        seen = self.wait_for(PROMPT, timeout)
        output = seen[:-len(PROMPT)].replace("\r\n", "\n")
        first, _, rest = output.partition("\n")
        return rest

    def wait_stopped(self, timeout=60):
        """Waits for QEMU to end (a power-off); False when it did not."""
        try:
            self.process.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.thread.join(timeout=5)
        self.process.stdin.close()
        self.process.stdout.close()
        self.process = None
