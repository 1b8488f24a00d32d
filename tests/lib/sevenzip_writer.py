"""A minimal 7z writer for tests: any entry names (unsafe ones included),
data compressed as raw LZMA2 by Python's lzma module (liblzma), plain header.
It is an independent producer of archives for the reader and extraction."""

import binascii
import lzma
import struct

DICTIONARY = 1 << 20


def number(value):
    """The shortest 7z NUMBER."""
    for extra in range(8):
        if value < 1 << (7 * (extra + 1)):
            first = (0xFF << (8 - extra)) & 0xFF | (value >> (8 * extra))
            return bytes([first]) + value.to_bytes(8, "little")[:extra]
    return b"\xff" + value.to_bytes(8, "little")


def dictionary_byte(size):
    for b in range(41):
        if (2 | (b & 1)) << (b // 2 + 11) >= size:
            return b
    raise ValueError(size)


def _bit_map(flags):
    out = bytearray((len(flags) + 7) // 8)
    for i, flag in enumerate(flags):
        if flag:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


def _property(pid, body):
    return bytes([pid]) + number(len(body)) + body


def build(entries, crc_override=None, packed_override=None):
    """entries: list of (name, bytes) for files and (name, None) for
    directories. crc_override maps a file index (among files) to a CRC;
    packed_override stands in for the LZMA2 stream of their data."""
    files = [data for _, data in entries if data is not None]
    solid = b"".join(files)
    packed = packed_override if packed_override is not None else lzma.compress(
        solid, format=lzma.FORMAT_RAW,
        filters=[{"id": lzma.FILTER_LZMA2, "dict_size": DICTIONARY}])
    crcs = [binascii.crc32(data) for data in files]
    for index, crc in (crc_override or {}).items():
        crcs[index] = crc
    header = bytearray(b"\x01\x04\x06\x00\x01\x09" + number(len(packed)) + b"\x00")
    header += b"\x07\x0b\x01\x00\x01\x21\x21\x01" + bytes([dictionary_byte(DICTIONARY)])
    header += b"\x0c" + number(len(solid)) + b"\x00\x08"
    if len(files) != 1:
        header += b"\x0d" + number(len(files))
    if len(files) >= 2:
        header += b"\x09" + b"".join(number(len(data)) for data in files[:-1])
    if files:
        header += b"\x0a\x01" + b"".join(struct.pack("<I", crc) for crc in crcs)
    header += b"\x00\x00\x05" + number(len(entries))
    directories = [data is None for _, data in entries]
    if any(directories):
        header += _property(0x0E, _bit_map(directories))
    names = b"\x00" + b"".join(name.encode("utf-16-le") + b"\x00\x00" for name, _ in entries)
    header += _property(0x11, names)
    attributes = b"".join(struct.pack("<I", 0x10 if d else 0x20) for d in directories)
    header += _property(0x15, b"\x01\x00" + attributes) + b"\x00\x00"
    return signature_archive(packed, bytes(header))


def signature_archive(packed_area, next_header):
    """The signature header with both CRCs right, the packed area, the next header."""
    start = struct.pack("<QQI", len(packed_area), len(next_header), binascii.crc32(next_header))
    return (b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", binascii.crc32(start)) + start
            + packed_area + next_header)


def write(path, entries, **options):
    with open(path, "wb") as handle:
        handle.write(build(entries, **options))
