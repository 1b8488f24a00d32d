"""What the runner says when a boot goes wrong: a firmware that hangs after
its banner is booted again once; a script that waits past the deadline is
named with the time since power-on; a Ctrl-C that reaches the Shell ends the
run at once; uefi-run exits non-zero for a failed command; the README's
examples run as written."""

import io
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
from firmware import FirmwareRunError, efi_arch, machine, run_commands, tarnel_efi, uefi_run  # noqa: E402,E501

RUNNER = os.path.join(TOP, "scripts", "uefi-run")
# Shorter than the runner's minute, but longer than the real firmware's
# quiet spells after its banner (about 5 s), so that the boot after the
# hung one goes through; where every boot hangs, shorter still.
STALL = 30
STALL_OF_STAND_INS = 3


def hanging_qemu(folder, boots_that_hang):
    """A stand-in for QEMU whose first boots print the firmware's banner and
    then nothing, as a hung firmware does; later ones are the real QEMU."""
    path = os.path.join(folder, "qemu")
    count = os.path.join(folder, "boots")
    with open(path, "w") as handle:
        handle.write('#!/bin/sh\necho x >> "%s"\n' % count +
                     'if [ "$(wc -l < "%s")" -le %d ]; then\n' % (count, boots_that_hang) +
                     '  printf "UEFI firmware (version stand-in)\\r\\n"\n'
                     '  exec sleep 600\nfi\n'
                     'exec %s "$@"\n' % machine().qemu)
    os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
    return path


# The runner's own logic: once is enough, on the firmware where hangs were
# seen.
@unittest.skipUnless(efi_arch() == "aarch64", "shown on the AArch64 firmware")
class BootThatHangs(unittest.TestCase):
    def run_hanging(self, boots_that_hang, stall):
        with tempfile.TemporaryDirectory(prefix="tarnel-hang-") as work:
            hung = machine()._replace(qemu=hanging_qemu(work, boots_that_hang))
            said = io.StringIO()
            with mock.patch.dict(uefi_run.MACHINES, {efi_arch(): hung}), \
                    mock.patch.object(uefi_run, "STALL_SECONDS", stall), redirect_stderr(said):
                try:
                    return run_commands(tarnel_efi(), ["Tarnel.efi -v"], timeout=120), said
                except FirmwareRunError as error:
                    return error, said

    def test_is_booted_again_once_saying_so(self):
        outcome, said = self.run_hanging(1, STALL)
        self.assertRegex(said.getvalue(), r"printed nothing for %d s after its banner .*booting "
                         r"again" % STALL)
        self.assertNotIsInstance(outcome, FirmwareRunError, str(outcome))
        self.assertEqual(outcome.results[0].status, 0)

    def test_that_hangs_twice_fails_with_the_banner_shown(self):
        error, _ = self.run_hanging(2, STALL_OF_STAND_INS)
        self.assertIsInstance(error, FirmwareRunError)
        self.assertRegex(str(error), r"printed nothing for %d s after its banner, twice"
                         % STALL_OF_STAND_INS)
        self.assertIn("UEFI firmware (version stand-in)", str(error))


class RunThatGoesWrong(unittest.TestCase):
    def test_a_script_that_waits_is_named_at_the_deadline(self):
        commands = ["Tarnel.efi -v", "stall 200000000"]
        with self.assertRaises(FirmwareRunError) as caught:
            run_commands(tarnel_efi(), commands, timeout=45)
        message = str(caught.exception)
        self.assertRegex(message, r"timed out \d+\.\d s after power-on, in command 1 "
                         r"\(stall 200000000\)")
        self.assertRegex(message, r"console ends with:\n(.*\n)*tarnel-run: command 1")

    def test_a_ctrl_c_that_reaches_the_shell_ends_the_run_at_once(self):
        with self.assertRaises(FirmwareRunError) as caught:
            run_commands(tarnel_efi(), ["stall 20000000", "Tarnel.efi -v"], timeout=200,
                         interrupt_on="tarnel-run: command 0")
        self.assertRegex(str(caught.exception), r"startup.nsh ended early, (\d+)\.\d s after "
                         r"power-on: the Shell's prompt came back in command 0")
        seconds = float(re.search(r"early, (\d+\.\d) s", str(caught.exception)).group(1))
        self.assertLess(seconds, 150)


class RunnerExit(unittest.TestCase):
    def test_a_failed_command_makes_it_exit_3_naming_it_and_follow_shows_the_console(self):
        with tempfile.TemporaryDirectory(prefix="tarnel-runner-") as work:
            done = subprocess.run(
                [sys.executable, RUNNER, "--efi", tarnel_efi(), "--follow", "--timeout", "150",
                 "--", "Tarnel.efi -v", "Tarnel.efi l fs0:\\missing.7z"],
                cwd=work, capture_output=True, text=True, timeout=200)
        self.assertEqual(done.returncode, 3, done.stdout + done.stderr)
        self.assertRegex(done.stderr, r"command 1 \(Tarnel\.efi l fs0:\\missing\.7z\) failed: "
                         r"status 0x15")
        # The console, as it came, before the report.
        shell = done.stdout.find("UEFI Interactive Shell")
        self.assertGreaterEqual(shell, 0, done.stdout)
        self.assertLess(shell, done.stdout.find("[0] status 0x0"))

    def test_the_readme_examples_run_as_written(self):
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as handle:
            readme = handle.read()
        block = next(b for b in re.findall(r"```\n(.*?)```", readme, re.S)
                     if "scripts/uefi-run" in b)
        # The image's place in the build folder, as the README names it.
        folder = os.path.dirname(tarnel_efi())
        if os.path.basename(folder) in ("aa64", "x64"):
            image, build = os.path.basename(folder) + "/Tarnel.efi", os.path.dirname(folder)
        else:
            image, build = "Tarnel.efi", folder
        # Only this image's example: "build/Tarnel.efi" or "build/aa64/Tarnel.efi".
        commands = [c for c in block.replace("\\\n", " ").splitlines()
                    if "uefi-run" not in c or " build/%s " % image in c]
        self.assertEqual(len([c for c in commands if "uefi-run" in c]), 1, block)
        with tempfile.TemporaryDirectory(prefix="tarnel-readme-") as work:
            os.symlink(build, os.path.join(work, "build"))
            os.symlink(os.path.join(TOP, "scripts"), os.path.join(work, "scripts"))
            done = subprocess.run(["sh", "-ec", "\n".join(commands)], cwd=work,
                                  capture_output=True, text=True, timeout=200)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertRegex(done.stdout, r"F +6 tree/a\.txt")
            self.assertTrue(any(os.path.isfile(os.path.join(work, d, "t.7z"))
                                for d in ("result", "result-aa64")))


if __name__ == "__main__":
    unittest.main()
