"""Tarnel.efi where Secure Boot is enforced: signed by scripts/sign, it starts
from the disk's removable-media path; unsigned, changed after signing, or
signed with a key the firmware's db does not hold, it is refused.

Two boots: Debian's snakeoil store with the image signed by its key, and a
store with a throwaway key of the test's own enrolled as PK, KEK and db. In
each, the boot manager tries the refused images first (one boot entry
each), then the removable-media path, where the signed image starts and
prints its first line. In the second, a user then works at Tarnel's prompt
(map, x and l of a 7zz payload, a of a log tree, exit) and the disk is read
back. Before them, without a boot, the store the test writes is held
against Debian's."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import secure_boot  # noqa: E402
from firmware import efi_arch, run_on_host, tarnel_efi  # noqa: E402
from firmware_console import BOOT_MANAGER, PROMPT, ConsoleBoot, read_volume, volume_image  # noqa: E402,E501
from signing import make_key_pair  # noqa: E402
from tarnel_test import make_tree, random_bytes, snapshot, text_bytes  # noqa: E402

# The signed image's first line: today the note that it needs the Shell,
# its banner once it runs without one.
IMAGE_LINE = r"(?:^|\n)Tarnel[^\n]*\n"
REFUSED = ("Access Denied", "Security Violation")
SNAKEOIL_PASSPHRASE = "snakeoil"  # as Debian's ovmf package documents it

# Each refused case: the boot entry's description, the file it starts.
UNSIGNED = ("unsigned image", "\\EFI\\tests\\unsigned.efi")
TAMPERED = ("image changed after signing", "\\EFI\\tests\\tampered.efi")
OTHER_KEY = ("image signed with a key not in db", "\\EFI\\tests\\other-key.efi")


PAYLOAD_TREE = {"a.txt": text_bytes(3000, 1), "sub/b.bin": random_bytes(40000, 2),
                "sub/empty": b""}
LOGS_TREE = {"logs/boot.log": text_bytes(20000, 3), "logs/old/first.log": text_bytes(5000, 4)}
# After an image returns, the boot manager starts its menu or runs out of entries.
AFTER_EXIT = re.compile("%s|%s" % (BOOT_MANAGER.pattern, re.escape(secure_boot.BOOT_ORDER_EXHAUSTED)))


def host_path(folder, path):
    return os.path.join(folder, *path.strip("\\").split("\\"))


class SecureBoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-secure-boot-")
        cls.own = make_key_pair(cls.work, "own key")
        # scripts/sign would ask for the passphrase on a terminal: it gets a
        # plain copy of the snakeoil key instead.
        snakeoil_key = os.path.join(cls.work, "snakeoil.key")
        subprocess.run(["openssl", "pkey", "-in", secure_boot.SNAKEOIL_KEY, "-passin",
                        "pass:" + SNAKEOIL_PASSPHRASE, "-out", snakeoil_key], check=True)
        cls.snakeoil = (snakeoil_key, secure_boot.SNAKEOIL_CERT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def disk(self, name, store, trusted, untrusted):
        """A disk with the refused cases behind boot entries of the store and
        the image signed with the trusted key on the removable-media path."""
        folder = os.path.join(self.work, name)
        unsigned = host_path(folder, UNSIGNED[1])
        os.makedirs(os.path.dirname(unsigned))
        shutil.copyfile(tarnel_efi(), unsigned)
        tampered = host_path(folder, TAMPERED[1])
        secure_boot.copy_signed(tarnel_efi(), tampered, *trusted)
        secure_boot.tamper(tampered)
        secure_boot.copy_signed(tarnel_efi(), host_path(folder, OTHER_KEY[1]), *untrusted)
        removable = os.path.join(folder, "EFI", "BOOT", secure_boot.MACHINES[efi_arch()].machine.boot_file)
        secure_boot.copy_signed(tarnel_efi(), removable, *trusted)
        secure_boot.add_boot_entries(store, [UNSIGNED, TAMPERED, OTHER_KEY])
        return folder

    def boot(self, name, store, trusted, untrusted):
        """Boots the disk until the trusted image's first line."""
        folder = self.disk(name, store, trusted, untrusted)
        outcome = secure_boot.boot_images(efi_arch(), store, folder, IMAGE_LINE, timeout=90)
        self.assertTrue(outcome.finished, "%s: no line of Tarnel in %d s; console:\n%s" %
                        (name, outcome.seconds, outcome.console[-4000:]))
        print("%s boot: %.1f s" % (name, outcome.seconds))
        return outcome.console

    def check_console(self, console):
        lines = console.replace("\r", "").split("\n")
        for description, path in (UNSIGNED, TAMPERED, OTHER_KEY):
            failed = [line for line in lines
                      if re.search(r'failed to load Boot[0-9A-F]{4} "%s"' % re.escape(description),
                                   line)]
            self.assertEqual(len(failed), 1, "%s (%s) not refused; console:\n%s" %
                             (description, path, console))
            self.assertTrue(failed[0].endswith(REFUSED), failed[0])
            self.assertNotIn('starting Boot', "\n".join(
                line for line in lines if '"%s"' % description in line))
        started = [i for i, line in enumerate(lines) if line.startswith("Tarnel")]
        self.assertTrue(started, console)
        # What printed it is the entry the boot manager started last: the
        # disk's removable-media path, none of the refused files.
        starts = [line for line in lines[:started[0]] if "BdsDxe: starting" in line]
        self.assertTrue(starts, console)
        self.assertNotIn("\\EFI\\tests\\", starts[-1])

    def test_written_store_holds_what_the_firmware_would(self):
        """Without a boot: the store laid out as Debian's snakeoil one is
        (the same volume, store and working block headers, the same keys as
        signature lists), and a variable set again replaces the live one."""
        snakeoil = secure_boot.snakeoil_store(efi_arch())
        store = secure_boot.enrolled_store(efi_arch(), secure_boot.SNAKEOIL_CERT)
        self.assertEqual(len(store.data), len(snakeoil.data))
        header_end = store.start + secure_boot.STORE_HEADER_SIZE
        self.assertEqual(store.data[:header_end], snakeoil.data[:header_end])
        self.assertEqual(store.data[store.end:], snakeoil.data[snakeoil.end:])
        theirs, ours = snakeoil.variables(), store.variables()
        owner = slice(28, 44)  # the signature owner, the one field that differs
        for name, guid in (("PK", secure_boot.GLOBAL_VARIABLE), ("KEK", secure_boot.GLOBAL_VARIABLE),
                           ("db", secure_boot.IMAGE_SECURITY_DATABASE)):
            attributes, data = ours[(name, guid)]
            self.assertEqual(attributes, theirs[(name, guid)][0], name)
            expected = bytearray(theirs[(name, guid)][1])
            expected[owner] = secure_boot.TEST_OWNER
            self.assertEqual(data, bytes(expected), name)
        secure_boot.add_boot_entries(store, [UNSIGNED])
        secure_boot.add_boot_entries(store, [TAMPERED, OTHER_KEY])
        entries = {name: data for (name, guid), (_, data) in store.variables().items()
                   if guid == secure_boot.GLOBAL_VARIABLE and name.startswith("Boot")}
        self.assertEqual(entries["BootOrder"], bytes([0x00, 0x01, 0x01, 0x01]))
        self.assertEqual(entries["Boot0100"], secure_boot.load_option(*TAMPERED))
        self.assertEqual(entries["Boot0101"], secure_boot.load_option(*OTHER_KEY))

    def test_snakeoil_store(self):
        console = self.boot("snakeoil", secure_boot.snakeoil_store(efi_arch()), self.snakeoil,
                            self.own)
        self.check_console(console)

    def test_store_with_the_tests_own_key_enrolled_and_a_session_at_the_prompt(self):
        store = secure_boot.enrolled_store(efi_arch(), self.own[1])
        folder = self.disk("own-key", store, self.own, self.snakeoil)
        make_tree(folder, LOGS_TREE)
        payload = os.path.join(self.work, "payload")
        make_tree(payload, PAYLOAD_TREE)
        subprocess.run(["7zz", "a", "-bd", "-mx5", os.path.join(folder, "payload.7z"), "."],
                       cwd=payload, check=True, stdout=subprocess.DEVNULL)
        host = os.path.join(self.work, "host")
        make_tree(host, LOGS_TREE)
        # Without times and attributes, which differ between the two copies.
        self.assertEqual(run_on_host(["a", "-mtm=off", "-mtr=off", "logs.7z", "logs"], host)[0],
                         0)
        image = volume_image(os.path.join(self.work, "own-key.img"), folder)
        vars_copy = os.path.join(self.work, "own-key-vars.fd")
        store.write(vars_copy)
        outputs = {}
        with ConsoleBoot(image, vars_copy, on=secure_boot.MACHINES[efi_arch()].machine) as boot:
            console = boot.wait_for(PROMPT, 150)
            outputs["map"] = boot.command("map")
            outputs["x"] = boot.command("x \\payload.7z \\out", 180)
            outputs["l"] = boot.command("l \\payload.7z")
            outputs["a"] = boot.command("a -mtm=off -mtr=off \\logs.7z \\logs", 180)
            boot.type_line("exit")
            boot.wait_for(AFTER_EXIT, 60)
        self.check_console(console)
        self.assertRegex(outputs["map"], r"^fs0:  6\d MiB, .*label TARNEL, .*Tarnel's own")
        self.assertIn("Extracted \\out\\sub\\b.bin (40000 bytes)", outputs["x"])
        self.assertIn("F        40000 sub/b.bin", outputs["l"])
        after = os.path.join(self.work, "own-key-after")
        read_volume(image, after)
        self.assertEqual(snapshot(os.path.join(after, "out")), snapshot(payload))
        with open(os.path.join(after, "logs.7z"), "rb") as mine, \
                open(os.path.join(host, "logs.7z"), "rb") as theirs:
            self.assertEqual(mine.read(), theirs.read())
        tested = subprocess.run(["7zz", "t", os.path.join(after, "logs.7z")], capture_output=True,
                                text=True)
        self.assertEqual(tested.returncode, 0, tested.stdout)


if __name__ == "__main__":
    unittest.main()
