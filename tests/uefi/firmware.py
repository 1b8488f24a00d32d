"""Running Tarnel.efi in the UEFI Shell for tests, and the host binary
beside it for the lines it must print alike.

    from firmware import run_in_firmware, run_on_host
    results = run_in_firmware(folder, ["Tarnel.efi -v", "Tarnel.efi l fs0:\\a.7z"])
    for status, output in results: ...

A whole batch runs in one boot (one boot costs seconds of emulation), so
gather a test file's commands into as few batches as possible.

Paths come from the environment that CTest sets: TARNEL (the host binary),
TARNEL_EFI (Tarnel.efi) and TARNEL_EFI_ARCH (its architecture, x86_64 or
aarch64, which decides the machine QEMU emulates). CTest runs every test
script once for each architecture's image.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts"))
import uefi_run  # noqa: E402

# Statuses as %lasterror% shows them: EFI_ABORTED for a failure,
# EFI_INVALID_PARAMETER for a command-line error, EFI_OUT_OF_RESOURCES for
# an exhausted allocation.
EFI_ABORTED = 0x15
EFI_INVALID_PARAMETER = 0x2
EFI_OUT_OF_RESOURCES = 0x9

# CTest stops a test at its TIMEOUT (passed in TARNEL_TEST_TIMEOUT) and then
# shows nothing of it; every boot of the test ends a little before, so that
# the log holds the runner's account of what the machine was doing.
_MARGIN_SECONDS = 20
if "TARNEL_TEST_TIMEOUT" in os.environ and uefi_run.DEADLINE_VARIABLE not in os.environ:
    os.environ[uefi_run.DEADLINE_VARIABLE] = str(
        time.time() + float(os.environ["TARNEL_TEST_TIMEOUT"]) - _MARGIN_SECONDS)


FirmwareRunError = uefi_run.FirmwareRunError


def tarnel_efi():
    return os.environ["TARNEL_EFI"]


def efi_arch():
    return os.environ.get("TARNEL_EFI_ARCH", "x86_64")


def machine():
    """How the firmware of this architecture boots (uefi_run.Machine)."""
    return uefi_run.MACHINES[efi_arch()]


def run_commands(efi, commands, **options):
    """uefi_run.run_commands on this architecture's machine."""
    return uefi_run.run_commands(efi, commands, arch=efi_arch(), **options)


def tarnel_host():
    return os.environ["TARNEL"]


def shell_status(exit_code):
    """The status the Shell reports for an exit code of main (7zz's codes)."""
    return {0: 0, 1: 0, 7: EFI_INVALID_PARAMETER, 8: EFI_OUT_OF_RESOURCES}.get(exit_code,
                                                                             EFI_ABORTED)


def run_in_firmware(folder, commands, out_dir=None, timeout=240, memory_mib=1024, raw=False,
                    rng=False):
    """Runs Shell command lines from fs0:\\ (holding folder's contents and
    Tarnel.efi) in one boot. Returns one (status, output) per command, the
    status as %lasterror% gave it, the output with "\\r\\n" made "\\n"
    (unless raw). With out_dir, the volume is copied there afterwards."""
    results = run_commands(tarnel_efi(), commands, folder=folder, out_dir=out_dir,
                           timeout=timeout, memory_mib=memory_mib, rng=rng).results
    if raw:
        return [(r.status, r.output) for r in results]
    return [(r.status, r.output.replace("\r\n", "\n")) for r in results]


def run_on_host(arguments, cwd):
    """Runs the host binary; returns (status as the Shell would show it,
    output and then standard error, where the host puts what the firmware
    prints last: the failure line or a usage error)."""
    completed = subprocess.run([tarnel_host()] + list(arguments), cwd=cwd, capture_output=True,
                               timeout=120)
    return (shell_status(completed.returncode),
            (completed.stdout + completed.stderr).decode("utf-8", "replace"))
