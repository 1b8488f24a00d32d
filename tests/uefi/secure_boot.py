"""Secure Boot machines for the firmware tests.

    from secure_boot import enrolled_store, snakeoil_store, boot_images

A machine here enforces Secure Boot: Debian's snakeoil store (its PK, KEK
and db hold the test certificate shipped beside it), or a copy of the empty
variable store with a certificate of the test's own enrolled as PK, KEK and
db, written straight into the store file. The boot manager is given one
boot entry per image to try (Boot#### and BootOrder, written the same way);
after them it starts the disk's removable-media path. There is no Shell to
power the machine off (the firmware refuses to run it), so a boot ends once
a console line matches what the test waits for.

The store layout is that of the UEFI and PI specifications and EDK2's
variable driver: a firmware volume header, a variable store header, then
authenticated variable headers, each followed by its UTF-16 name and its
data, each header 4-byte aligned; after the variable store the fault
tolerant write driver's working block.
"""

import collections
import os
import re
import shutil
import struct
import subprocess
import tempfile
import uuid
import zlib

from firmware import uefi_run  # scripts/uefi_run.py
from signing import sign

SNAKEOIL_KEY = "/usr/share/ovmf/PkKek-1-snakeoil.key"
SNAKEOIL_CERT = "/usr/share/ovmf/PkKek-1-snakeoil.pem"

# Per architecture: the Secure Boot machine, its snakeoil store and its empty store.
SecureMachine = collections.namedtuple("SecureMachine", "machine snakeoil_vars empty_vars")
MACHINES = {
    # The secure boot build keeps the variables in SMM, behind a secure flash.
    "x86_64": SecureMachine(
        uefi_run.MACHINES["x86_64"]._replace(
            options=["-machine", "q35,smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on"],
            code="/usr/share/OVMF/OVMF_CODE_4M.secboot.fd"),
        "/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd", "/usr/share/OVMF/OVMF_VARS_4M.fd"),
    "aarch64": SecureMachine(
        uefi_run.MACHINES["aarch64"]._replace(code="/usr/share/AAVMF/AAVMF_CODE.snakeoil.fd"),
        "/usr/share/AAVMF/AAVMF_VARS.snakeoil.fd", "/usr/share/AAVMF/AAVMF_VARS.fd"),
}


def _guid(text):
    return uuid.UUID(text).bytes_le


GLOBAL_VARIABLE = _guid("8be4df61-93ca-11d2-aa0d-00e098032b8c")
IMAGE_SECURITY_DATABASE = _guid("d719b2cb-3d3a-4596-a3bc-dad00e67656f")
CERT_X509 = _guid("a5c059a1-94e4-4aa7-87b5-ab155c2bf072")
SYSTEM_NV_DATA_FV = _guid("fff12b8d-7696-4c8b-a985-2747075b4f50")
AUTHENTICATED_VARIABLE_STORE = _guid("aaf32c78-947b-439a-a180-2e144ec37792")
FTW_WORKING_BLOCK = _guid("9e58292b-7c68-497d-a0ce-6500fd9f1b95")
# The owner recorded with each certificate the tests enrol.
TEST_OWNER = _guid("2c1a9f0e-5b7d-4d3e-9a61-7a726e656c00")

NON_VOLATILE, BOOT_SERVICE, RUNTIME = 0x1, 0x2, 0x4
TIME_BASED_AUTHENTICATED = 0x20
BOOT_VARIABLE = NON_VOLATILE | BOOT_SERVICE | RUNTIME
SECURE_VARIABLE = BOOT_VARIABLE | TIME_BASED_AUTHENTICATED

VARIABLE_START_ID = 0x55AA
VAR_ADDED = 0x3F
VAR_DELETED = 0xFD  # cleared into the state byte
VARIABLE_HEADER = struct.Struct("<HBBIQ16sIII16s")
STORE_HEADER_SIZE = 28
STORE_FORMATTED, STORE_HEALTHY = 0x5A, 0xFE

# How AAVMF's flash driver formats its store when it finds none (Debian
# ships AAVMF_VARS.fd blank): variables, working block and spare block of
# 256 KiB each, in a flash of 256 such blocks.
AAVMF_BLOCK = 0x40000
AAVMF_FLASH_BLOCKS = 256
AAVMF_FV_ATTRIBUTES = 0xE36


def certificate_der(cert):
    return subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"], check=True,
                          capture_output=True).stdout


def signature_list(cert):
    """EFI_SIGNATURE_LIST of one X.509 certificate (PEM file)."""
    der = certificate_der(cert)
    entry = TEST_OWNER + der
    return CERT_X509 + struct.pack("<III", 28 + len(entry), 0, len(entry)) + entry


def _efi_time(year, month, day):
    return struct.pack("<HBBBBBBIhBB", year, month, day, 0, 0, 0, 0, 0, 0, 0, 0)


class VariableStore:
    """A firmware variable store file held in memory."""

    def __init__(self, data):
        self.data = bytearray(data)
        if self.data[40:44] != b"_FVH" or self.data[16:32] != SYSTEM_NV_DATA_FV:
            raise ValueError("not a firmware variable store")
        self.start = struct.unpack_from("<H", self.data, 48)[0]
        if self.data[self.start:self.start + 16] != AUTHENTICATED_VARIABLE_STORE:
            raise ValueError("the variable store holds no authenticated variables")
        self.end = self.start + struct.unpack_from("<I", self.data, self.start + 16)[0]

    def _headers(self):
        """(offset, header fields, name) of each variable, deleted ones too."""
        offset = self.start + STORE_HEADER_SIZE
        while offset + VARIABLE_HEADER.size <= self.end:
            fields = VARIABLE_HEADER.unpack_from(self.data, offset)
            if fields[0] != VARIABLE_START_ID:
                return
            name_size, data_size = fields[7], fields[8]
            name_at = offset + VARIABLE_HEADER.size
            name = self.data[name_at:name_at + name_size].decode("utf-16-le").rstrip("\0")
            yield offset, fields, name
            offset = (name_at + name_size + data_size + 3) & ~3
        # A store that ends without room for another header is full.

    def _free(self):
        offset = self.start + STORE_HEADER_SIZE
        for at, fields, _ in self._headers():
            offset = (at + VARIABLE_HEADER.size + fields[7] + fields[8] + 3) & ~3
        return offset

    def variables(self):
        """{(name, vendor guid): (attributes, data)} of the live variables."""
        found = {}
        for at, fields, name in self._headers():
            if fields[1] == VAR_ADDED:
                data_at = at + VARIABLE_HEADER.size + fields[7]
                found[(name, fields[9])] = (fields[3], bytes(self.data[data_at:data_at + fields[8]]))
        return found

    def set(self, name, guid, attributes, value, timestamp=bytes(16)):
        """Adds the variable, deleting a live one of the same name and
        vendor as the variable driver does."""
        for at, fields, old in self._headers():
            if old == name and fields[9] == guid and fields[1] == VAR_ADDED:
                self.data[at + 2] &= VAR_DELETED
        encoded = (name + "\0").encode("utf-16-le")
        record = VARIABLE_HEADER.pack(VARIABLE_START_ID, VAR_ADDED, 0, attributes, 0, timestamp,
                                      0, len(encoded), len(value), guid) + encoded + value
        offset = self._free()
        if offset + len(record) > self.end:
            raise ValueError("no room in the variable store for %s" % name)
        self.data[offset:offset + len(record)] = record

    def write(self, path):
        with open(path, "wb") as handle:
            handle.write(self.data)


def _format_aavmf(size):
    """A blank AAVMF store formatted as its flash driver formats one."""
    data = bytearray(size)
    data[:3 * AAVMF_BLOCK] = b"\xff" * (3 * AAVMF_BLOCK)
    header = bytearray(bytes(16) + SYSTEM_NV_DATA_FV + struct.pack(
        "<Q4sIHHHBB", 3 * AAVMF_BLOCK, b"_FVH", AAVMF_FV_ATTRIBUTES, 0x48, 0, 0, 0, 2) +
        struct.pack("<IIII", AAVMF_FLASH_BLOCKS, AAVMF_BLOCK, 0, 0))
    checksum = -sum(struct.unpack("<36H", header)) & 0xFFFF
    struct.pack_into("<H", header, 50, checksum)
    data[:0x48] = header
    data[0x48:0x48 + STORE_HEADER_SIZE] = AUTHENTICATED_VARIABLE_STORE + struct.pack(
        "<IBBHI", AAVMF_BLOCK - 0x48, STORE_FORMATTED, STORE_HEALTHY, 0, 0)
    # The working block's CRC is taken with its CRC and state bytes erased.
    working = bytearray(FTW_WORKING_BLOCK + b"\xff" * 8 + struct.pack("<Q", AAVMF_BLOCK - 32))
    struct.pack_into("<I", working, 16, zlib.crc32(bytes(working)))
    working[20] = 0xFE  # valid
    data[AAVMF_BLOCK:AAVMF_BLOCK + 32] = working
    return data


def empty_store(arch):
    """The architecture's empty variable store, formatted."""
    with open(MACHINES[arch].empty_vars, "rb") as handle:
        data = handle.read()
    if data[40:44] != b"_FVH":
        data = _format_aavmf(len(data))
    return VariableStore(data)


def snakeoil_store(arch):
    """Debian's store with the snakeoil certificate enrolled and Secure Boot on."""
    with open(MACHINES[arch].snakeoil_vars, "rb") as handle:
        return VariableStore(handle.read())


def enrolled_store(arch, cert):
    """A copy of the empty store with cert (PEM) as PK, KEK and db: Secure Boot
    enforced from the first boot on, since a platform key puts the firmware
    in user mode."""
    store = empty_store(arch)
    enrolled = _efi_time(2024, 1, 1)
    entry = signature_list(cert)
    store.set("db", IMAGE_SECURITY_DATABASE, SECURE_VARIABLE, entry, enrolled)
    store.set("KEK", GLOBAL_VARIABLE, SECURE_VARIABLE, entry, enrolled)
    store.set("PK", GLOBAL_VARIABLE, SECURE_VARIABLE, entry, enrolled)
    return store


def _file_path_node(path):
    encoded = (path + "\0").encode("utf-16-le")
    return struct.pack("<BBH", 4, 4, 4 + len(encoded)) + encoded


def load_option(description, path, optional_data=b""):
    """EFI_LOAD_OPTION of an active entry whose device path is a file path
    alone: the boot manager looks for the file on every volume."""
    device_path = _file_path_node(path) + struct.pack("<BBH", 0x7F, 0xFF, 4)
    return (struct.pack("<IH", 1, len(device_path)) + (description + "\0").encode("utf-16-le") +
            device_path + optional_data)


# Boot entry numbers of the tests: far above those the firmware makes.
FIRST_ENTRY = 0x0100


def add_boot_entries(store, entries):
    """Boot#### for each (description, path) in order, and a BootOrder of
    them alone; the firmware appends the entries it makes itself (the
    removable-media path of each disk, its Shell) after them."""
    numbers = []
    for index, (description, path) in enumerate(entries):
        number = FIRST_ENTRY + index
        store.set("Boot%04X" % number, GLOBAL_VARIABLE, BOOT_VARIABLE, load_option(description, path))
        numbers.append(number)
    store.set("BootOrder", GLOBAL_VARIABLE, BOOT_VARIABLE, struct.pack("<%dH" % len(numbers), *numbers))


BootOutcome = collections.namedtuple("BootOutcome", "finished console seconds")
# What the boot manager prints once every entry has failed; it then waits
# for a key.
BOOT_ORDER_EXHAUSTED = "BdsDxe: No bootable option or device was found."


def boot_images(arch, store, folder, stop_on, timeout=90):
    """Boots the Secure Boot machine of arch with the VariableStore and a
    FAT disk of folder's contents; returns a BootOutcome once a console line
    matches stop_on (a regular expression), the boot manager ran out of
    entries, or the timeout ran out."""
    machine = MACHINES[arch].machine
    with tempfile.TemporaryDirectory(prefix="tarnel-secure-boot-") as work:
        vars_copy = os.path.join(work, "vars.fd")
        store.write(vars_copy)
        image = os.path.join(work, "volume.img")
        uefi_run.format_volume(image, 64, folder, "SECURE")
        stop = "(?:%s)|%s" % (stop_on, re.escape(BOOT_ORDER_EXHAUSTED))
        booted = uefi_run.boot(machine, image, vars_copy, 512, timeout, stop_on=stop)
    # Finished is what the console shows, whatever else ended the boot.
    console, seconds = booted.console, booted.seconds
    return BootOutcome(re.search(stop, console) is not None, console, seconds)


def copy_signed(source, target, key, cert):
    """A copy of source at target, signed by scripts/sign."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    completed = sign(key, cert, target)
    if completed.returncode != 0:
        raise RuntimeError("scripts/sign %s: %s" % (target, completed.stderr.strip()))


def text_section_byte(image):
    """The offset of a byte in the middle of the image's first section's
    raw data: inside what the signature's digest covers."""
    with open(image, "rb") as handle:
        data = handle.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    section = pe + 24 + optional_size
    raw_size, raw_at = struct.unpack_from("<II", data, section + 16)
    return raw_at + raw_size // 2


def tamper(image):
    """Changes one byte of the image's code in place."""
    offset = text_section_byte(image)
    with open(image, "r+b") as handle:
        handle.seek(offset)
        byte = handle.read(1)
        handle.seek(offset)
        handle.write(bytes([byte[0] ^ 0x01]))
