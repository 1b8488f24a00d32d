"""The firmware image's PE header: what the loader checks before it runs a
line of it, for the architecture the image was built for."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from firmware import efi_arch, tarnel_efi  # noqa: E402

MACHINE = {"x86_64": 0x8664, "aarch64": 0xAA64}
PE32_PLUS = 0x20B
EFI_APPLICATION = 10
# IMAGE_FILE_RELOCS_STRIPPED: the loader could place the image only at 0.
RELOCS_STRIPPED = 0x0001
BASE_RELOCATION_DIRECTORY = 5


def u16(data, at):
    return int.from_bytes(data[at:at + 2], "little")


def u32(data, at):
    return int.from_bytes(data[at:at + 4], "little")


class ImageHeader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(tarnel_efi(), "rb") as handle:
            cls.data = handle.read()
        cls.pe = u32(cls.data, 0x3C)
        cls.optional = cls.pe + 24

    def test_pe32_plus_efi_application_for_this_machine(self):
        self.assertEqual(self.data[:2], b"MZ")
        self.assertEqual(self.data[self.pe:self.pe + 4], b"PE\0\0")
        self.assertEqual(u16(self.data, self.pe + 4), MACHINE[efi_arch()])
        self.assertEqual(u16(self.data, self.optional), PE32_PLUS)
        self.assertEqual(u16(self.data, self.optional + 68), EFI_APPLICATION)

    def test_relocatable_wherever_the_firmware_loads_it(self):
        self.assertEqual(u16(self.data, self.pe + 22) & RELOCS_STRIPPED, 0)
        directory = self.optional + 112 + 8 * BASE_RELOCATION_DIRECTORY
        self.assertNotEqual(u32(self.data, directory + 4), 0, "no base-relocation directory")

    def test_sections_lie_after_the_headers(self):
        sections = self.optional + u16(self.data, self.pe + 20)
        size_of_headers = u32(self.data, self.optional + 60)
        for index in range(u16(self.data, self.pe + 6)):
            entry = sections + 40 * index
            name = self.data[entry:entry + 8].rstrip(b"\0").decode()
            with self.subTest(section=name):
                self.assertGreaterEqual(u32(self.data, entry + 12), size_of_headers)


if __name__ == "__main__":
    unittest.main()
