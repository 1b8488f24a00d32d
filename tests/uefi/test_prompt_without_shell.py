"""Tarnel.efi started by the boot manager from the removable-media path,
where no UEFI Shell runs: its own prompt over the serial console, the
firmware's file systems as fs0:, fs1:, ..., and the same messages and
archive bytes as the host build. One machine: the commands, a reset that
restarts it into Tarnel again, and exit back to the boot manager."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from firmware import machine, run_on_host, tarnel_efi  # noqa: E402
from firmware_console import (BOOT_MANAGER, PROMPT, ConsoleBoot, fresh_vars,  # noqa: E402
                              read_volume, volume_image)
from tarnel_test import (make_tree, random_bytes, snapshot, text_bytes,  # noqa: E402
                         throwaway_password)

PAYLOAD_TREE = {
    "a.txt": text_bytes(3000, 1),
    "sub/": None,
    "sub/b.bin": random_bytes(40000, 2),
    "sub/empty": b"",
}
LOGS_TREE = {
    "logs/boot.log": text_bytes(20000, 3),
    "logs/old/": None,
    "logs/old/first.log": text_bytes(5000, 4),
}
# A throwaway password, typed at the password prompt.
SECRET = throwaway_password("typed")
BANNER = "Tarnel version "
USAGE_LINE = "  Tarnel x archive.7z [output-directory]"


def body(output):
    """Output lines without the banner's two lines."""
    lines = output.splitlines()
    return lines[2:] if lines and lines[0].startswith(BANNER) else lines


def firmware_separators(output):
    """Host output with the paths it printed joined as the firmware joins them."""
    return output.replace("/", "\\")


def rooted(output, names):
    """Host output with each of names (host-relative paths) written as the
    prompt's commands wrote them, from the volume's root."""
    for name in names:
        output = output.replace(" " + name, " \\" + name)
    return output


class PromptWithoutShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-prompt-")
        folder = os.path.join(cls.work, "fs0")
        make_tree(folder, LOGS_TREE)
        make_tree(folder, {"big/r.bin": random_bytes(8 << 20, 5)})
        os.makedirs(os.path.join(folder, "EFI", "BOOT"))
        shutil.copyfile(tarnel_efi(), os.path.join(folder, "EFI", "BOOT", machine().boot_file))
        payload_tree = os.path.join(cls.work, "payload")
        make_tree(payload_tree, PAYLOAD_TREE)
        subprocess.run(["7zz", "a", "-bd", "-mx5", os.path.join(folder, "payload.7z"), "."],
                       cwd=payload_tree, check=True, stdout=subprocess.DEVNULL)
        cls.payload = snapshot(payload_tree)
        subprocess.run(["7zz", "a", "-bd", f"-p{SECRET}", "-mhe=on",
                        os.path.join(folder, "sealed.7z"), "."],
                       cwd=payload_tree, check=True, stdout=subprocess.DEVNULL)
        cls.expected = cls.on_host(folder)
        image = volume_image(os.path.join(cls.work, "fs0.img"), folder)
        second = volume_image(os.path.join(cls.work, "fs1.img"), None, 34, "SECOND")
        vars_copy = fresh_vars(os.path.join(cls.work, "vars.fd"))
        cls.outputs = {}
        with ConsoleBoot(image, vars_copy, [second]) as boot:
            cls.before_prompt = boot.wait_for(PROMPT, 120)
            cls.session(boot)
            cls.console = boot.text()
        cls.volume = os.path.join(cls.work, "after")
        read_volume(image, cls.volume)
        cls.second = os.path.join(cls.work, "after-fs1")
        read_volume(second, cls.second)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    @classmethod
    def on_host(cls, folder):
        """What the host build prints for the same commands, on a copy."""
        copy = os.path.join(cls.work, "host")
        shutil.copytree(folder, copy)
        cases = {"l": ["l", "payload.7z"], "x": ["x", "payload.7z", "out"],
                 "a": ["a", "-mtm=off", "-mtr=off", "logs.7z", "logs"],
                 "inner": ["a", "-mtm=off", "-mtr=off", "logs/inner.7z", "logs"],
                 "usage": ["q", "payload.7z"], "v": ["-v"]}
        expected = {key: run_on_host(arguments, copy)[1] for key, arguments in cases.items()}
        cls.host_archives = {}
        for name in ("logs.7z", "logs/inner.7z"):
            with open(os.path.join(copy, name), "rb") as handle:
                cls.host_archives[name] = handle.read()
        return expected

    @classmethod
    def session(cls, boot):
        out = cls.outputs
        # A typo taken back: DEL, as terminals send for the backspace key.
        out["map"] = boot.command("mpa\x7f\x7fap")
        out["help"] = boot.command("help")
        out["l"] = boot.command("l \\payload.7z")
        out["x"] = boot.command("x \\payload.7z \\out", 180)
        # Over the files it wrote: each replaced through a temporary name.
        out["x-again"] = boot.command("x \\payload.7z \\out", 180)
        out["x-fs1"] = boot.command("Tarnel x payload.7z fs1:/copy", 180)
        boot.type_line("a \\big.7z \\big")
        progress = boot.wait_for("Compressing", 120)
        boot.type_keys("\x03")
        out["interrupted"] = progress + boot.wait_for(PROMPT, 120)
        # Without times and attributes, which differ between the two copies.
        out["a"] = boot.command("a -mtm=off -mtr=off \\logs.7z \\logs", 180)
        # Its own input, the archive spelled with the volume's name.
        out["inner"] = boot.command("a -mtm=off -mtr=off fs0:\\logs\\inner.7z \\logs", 180)
        out["usage"] = boot.command("q \\payload.7z")
        out["empty"] = boot.command("")
        out["no-volume"] = boot.command("l fs5:\\payload.7z")
        out["v"] = boot.command("-v")
        # The password prompt: keys typed into the console, none of them shown.
        boot.type_line("x \\sealed.7z \\unsealed")
        out["asked"] = boot.wait_for("Enter password:", 60)
        boot.type_keys("wrong\x7f\x7f\x7f\x7f\x7f")
        boot.type_line(SECRET)
        out["sealed"] = boot.wait_for(PROMPT, 180)
        boot.type_line("reset")
        out["after-reset"] = boot.wait_for(PROMPT, 120)
        boot.type_line("exit")
        out["after-exit"] = boot.wait_for(BOOT_MANAGER, 60)

    def test_the_banner_shows_once_then_the_prompt(self):
        self.assertEqual(self.before_prompt.count(BANNER), 1, self.before_prompt)
        self.assertTrue(self.before_prompt.endswith("Compression by the public-domain LZMA SDK\r\n"
                                                    + PROMPT), self.before_prompt[-200:])

    def test_map_lists_both_volumes_by_name_with_their_sizes(self):
        lines = self.outputs["map"].splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r"^fs0:  6\d MiB, \d+ MiB free, label TARNEL, .*Pci\(.*, "
                                   r"Tarnel's own$")
        self.assertRegex(lines[1], r"^fs1:  3\d MiB, 3\d MiB free, label SECOND, .*Pci\(")

    def test_help_gives_the_usage_and_the_prompt_words(self):
        help_text = self.outputs["help"]
        self.assertIn(USAGE_LINE, help_text)
        for word in ("map", "help", "exit", "reset"):
            self.assertRegex(help_text, r"\n  %s +\w" % word)

    def test_list_and_extract_print_what_the_host_prints(self):
        self.assertEqual(self.outputs["l"], "\n".join(body(self.expected["l"])) + "\n")
        self.assertEqual(self.outputs["x"],
                         "\n".join(body(rooted(firmware_separators(self.expected["x"]),
                                                ["out\\"]))) + "\n")
        self.assertEqual(self.outputs["x-again"], self.outputs["x"])
        self.assertEqual(snapshot(os.path.join(self.volume, "out")), self.payload)

    def test_a_path_names_another_volume_with_a_slash_and_a_leading_program_word_is_dropped(self):
        self.assertIn("Extracted fs1:/copy\\sub\\b.bin (40000 bytes)", self.outputs["x-fs1"])
        self.assertEqual(snapshot(os.path.join(self.second, "copy")), self.payload)

    def test_a_makes_the_host_archive_byte_for_byte(self):
        self.assertEqual(self.outputs["a"],
                         "\n".join(body(rooted(self.expected["a"], ["logs.7z"]))) + "\n")
        path = os.path.join(self.volume, "logs.7z")
        with open(path, "rb") as handle:
            self.assertEqual(handle.read(), self.host_archives["logs.7z"])
        tested = subprocess.run(["7zz", "t", path], capture_output=True, text=True)
        self.assertEqual(tested.returncode, 0, tested.stdout)

    def test_a_leaves_out_its_own_archive_however_the_path_names_the_volume(self):
        self.assertEqual(self.outputs["inner"],
                         "\n".join(body(self.expected["inner"].replace(
                             "to logs/inner.7z", "to fs0:\\logs\\inner.7z"))) + "\n")
        with open(os.path.join(self.volume, "logs", "inner.7z"), "rb") as handle:
            self.assertEqual(handle.read(), self.host_archives["logs/inner.7z"])

    def test_ctrl_c_from_the_keyboard_stops_a_and_the_next_command_runs(self):
        self.assertIn("Tarnel: interrupted", self.outputs["interrupted"])
        self.assertRegex(self.outputs["interrupted"], r"Compressing +\d+% \(")
        self.assertFalse(os.path.exists(os.path.join(self.volume, "big.7z")))
        leftovers = [name for name in os.listdir(self.volume) if ".tarnel" in name]
        self.assertEqual(leftovers, [])
        self.assertRegex(self.outputs["a"], r"^Added 4 entries")

    def test_a_mistyped_line_gives_the_usage_and_the_prompt_again(self):
        self.assertEqual(self.outputs["usage"], "\n".join(body(self.expected["usage"])) + "\n")
        self.assertEqual(self.outputs["empty"], "")

    def test_a_missing_volume_is_named(self):
        self.assertEqual(self.outputs["no-volume"], "no volume fs5: (map lists the volumes)\n")

    def test_v_shows_the_banner_again(self):
        self.assertEqual(self.outputs["v"], self.expected["v"])

    def test_password_prompt_shows_nothing_typed(self):
        self.assertTrue(self.outputs["asked"].endswith("Enter password:"), self.outputs["asked"])
        sealed = self.outputs["sealed"]
        self.assertIn("Extracted \\unsealed\\sub\\b.bin (40000 bytes)", sealed)
        self.assertNotIn("wrong", sealed)
        self.assertNotIn(SECRET, self.console)
        self.assertNotIn("*", sealed)
        self.assertEqual(snapshot(os.path.join(self.volume, "unsealed")), self.payload)

    def test_reset_restarts_the_machine_into_tarnel(self):
        after = self.outputs["after-reset"]
        self.assertRegex(after, BOOT_MANAGER)
        self.assertEqual(after.count(BANNER), 1, after)

    def test_exit_returns_to_the_boot_manager(self):
        started = BOOT_MANAGER.findall(self.outputs["after-exit"])
        self.assertEqual(len(started), 1, self.outputs["after-exit"])
        self.assertNotIn(PROMPT, self.outputs["after-exit"])


if __name__ == "__main__":
    unittest.main()
