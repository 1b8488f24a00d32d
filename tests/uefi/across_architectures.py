"""Every firmware image built, side by side: the same commands give the
same console output, byte for byte, and the same volume, and an archive made
in one architecture's firmware lists and extracts alike in every other's.

TARNEL_EFI_IMAGES names the images: "x86_64=PATH,aarch64=PATH"."""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sevenzip_writer  # noqa: E402
from firmware import run_on_host, uefi_run  # noqa: E402
from tarnel_test import make_tree, random_bytes, snapshot, text_bytes  # noqa: E402
from test_command_frame import CASES, shell_line  # noqa: E402

IMAGES = dict(item.split("=", 1) for item in os.environ["TARNEL_EFI_IMAGES"].split(","))

TREE = {
    "tree/": None,
    "tree/a.txt": text_bytes(3000, 11),
    "tree/b/c.bin": random_bytes(20000, 12),
    "tree/b/empty": b"",
    "tree/d/": None,
    "tree/e.log": text_bytes(40000, 13),
}
PEER_TREE = {"peer/readme.txt": text_bytes(10000, 14), "peer/x/blob.bin": random_bytes(9000, 15)}

# Made in the firmware, then read back by it; without times and attributes,
# which differ between the two boots' volumes.
OWN = ["Tarnel.efi a -mtm=off -mtr=off fs0:\\made.7z fs0:\\tree", "Tarnel.efi l fs0:\\made.7z",
       "Tarnel.efi x fs0:\\made.7z fs0:\\again"]
COMMANDS = ([shell_line(arguments) for arguments, _ in CASES] + OWN + [
    "Tarnel.efi l fs0:\\peer.7z",
    "Tarnel.efi x fs0:\\peer.7z fs0:\\peer-out",
    # Bad input: the same messages, nothing outside the output directory.
    "Tarnel.efi x fs0:\\unsafe.7z fs0:\\unsafe",
    "Tarnel.efi x fs0:\\crc.7z fs0:\\crc",
    "Tarnel.efi x fs0:\\damaged.7z fs0:\\damaged",
    "Tarnel.efi l fs0:\\truncated.7z",
    "Tarnel.efi x fs0:\\truncated.7z fs0:\\truncated",
])
BAD_INPUT = COMMANDS[-5:]
# The archive of another architecture, under the same name.
READ_BACK = OWN[1:]


def volume_contents(volume):
    """The volume after a run, less the image itself (the one file that
    differs by architecture)."""
    return {k: v for k, v in snapshot(volume).items() if k.lower() != "tarnel.efi"}


def run_everywhere(work, stage, folder_of, commands):
    """Boots every image at once; {arch: (raw results, volume folder)}."""
    def run(arch):
        volume = os.path.join(work, f"{stage}-{arch}")
        outcome = uefi_run.run_commands(IMAGES[arch], commands, folder=folder_of(arch),
                                        out_dir=volume, timeout=280, arch=arch)
        return [(r.status, r.output) for r in outcome.results], volume
    with concurrent.futures.ThreadPoolExecutor(len(IMAGES)) as pool:
        return dict(zip(IMAGES, pool.map(run, IMAGES)))


@unittest.skipIf(len(IMAGES) < 2, "only one firmware image was built")
class AcrossArchitectures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnel-arches-")
        cls.folder = os.path.join(cls.work, "volume")
        make_tree(cls.folder, TREE)
        make_tree(cls.folder, PEER_TREE)
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-mmt=1", "-m0=lzma2", "peer.7z", "peer"],
                       cwd=cls.folder, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(cls.folder, "peer.7z"), "rb") as handle:
            peer = handle.read()
        with open(os.path.join(cls.folder, "truncated.7z"), "wb") as handle:
            handle.write(peer[:len(peer) // 2])
        # One byte of the compressed stream changed: the decoder's own verdict.
        with open(os.path.join(cls.folder, "damaged.7z"), "wb") as handle:
            handle.write(peer[:32 + 200] + bytes([peer[32 + 200] ^ 0x40]) + peer[32 + 201:])
        sevenzip_writer.write(os.path.join(cls.folder, "unsafe.7z"),
                              [("ok.txt", b"fine"), ("../escape", b"bad")])
        sevenzip_writer.write(os.path.join(cls.folder, "crc.7z"), [("c.txt", b"checked")],
                              crc_override={0: 0x12345678})
        cls.host = {}
        for command in BAD_INPUT:
            arguments = [word.replace("fs0:\\", "") for word in command.split()[1:]]
            cls.host[command] = run_on_host(arguments[:2] + [
                os.path.join(cls.work, "host-" + a) for a in arguments[2:]], cls.folder)
        cls.first = run_everywhere(cls.work, "first", lambda arch: cls.folder, COMMANDS)

        def made_elsewhere(arch):
            other = next(a for a in IMAGES if a != arch)
            folder = os.path.join(cls.work, f"from-{other}-for-{arch}")
            os.makedirs(folder)
            shutil.copyfile(os.path.join(cls.first[other][1], "made.7z"),
                            os.path.join(folder, "made.7z"))
            return folder
        cls.second = run_everywhere(cls.work, "second", made_elsewhere, READ_BACK)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def original_tree(self):
        return {k: v for k, v in snapshot(self.folder).items() if k.startswith("tree/")}

    def pairs(self, runs):
        reference = next(iter(IMAGES))
        return [(reference, arch, runs[reference], runs[arch]) for arch in IMAGES
                if arch != reference]

    def test_console_output_and_status_are_the_same_bytes(self):
        for reference, arch, (expected, _), (actual, _) in self.pairs(self.first):
            for command, one, other in zip(COMMANDS, expected, actual):
                with self.subTest(command, architectures=(reference, arch)):
                    self.assertEqual(other, one)

    def test_volumes_end_the_same(self):
        for reference, arch, (_, expected), (_, actual) in self.pairs(self.first):
            with self.subTest(architectures=(reference, arch)):
                self.assertEqual(volume_contents(actual), volume_contents(expected))

    def test_bad_input_stays_inside_the_output_directory(self):
        for arch, (results, volume) in self.first.items():
            with self.subTest(arch=arch):
                outcomes = dict(zip(COMMANDS, results))
                for command in BAD_INPUT:
                    status, output = outcomes[command]
                    host_status, host_output = self.host[command]
                    self.assertEqual(status, host_status, command)
                    self.assertNotEqual(status, 0, command)
                    # Messages name paths as given: the host's lack the volume.
                    self.assertEqual(output.splitlines()[-1].replace("fs0:\\", ""),
                                     host_output.splitlines()[-1])
                escaped = [os.path.join(root, name) for root, _, files in os.walk(volume)
                           for name in files if name == "escape"]
                self.assertEqual(escaped, [])

    def test_an_archive_made_in_one_reads_alike_in_every_other(self):
        for arch, (results, volume) in self.second.items():
            with self.subTest(arch=arch):
                start = COMMANDS.index(READ_BACK[0])
                own = self.first[arch][0][start:start + len(READ_BACK)]
                self.assertEqual(results, own)
                self.assertEqual(snapshot(os.path.join(volume, "again")), self.original_tree())

    def test_7zz_extracts_each_firmwares_archive_to_the_tree(self):
        for arch, (_, volume) in self.first.items():
            with self.subTest(arch=arch):
                out = os.path.join(self.work, f"7zz-{arch}")
                subprocess.run(["7zz", "x", "-bd", f"-o{out}", os.path.join(volume, "made.7z")],
                               check=True, stdout=subprocess.DEVNULL)
                self.assertEqual(snapshot(out), self.original_tree())


if __name__ == "__main__":
    unittest.main()
