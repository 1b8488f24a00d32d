"""The two forms of a 7z archive's header: the plain header, or the header
packed by one LZMA coder right before the record that points at it (as
tarnel a writes it when that is smaller). Tests that change or look at the
plain header reach it through here."""

import binascii
import lzma
import struct

PLAIN_HEADER = 0x01
ENCODED_HEADER = 0x17
LZMA1_METHOD = b"\x03\x01\x01"


def read_number(data, at):
    """A 7z NUMBER at data[at]: (value, the offset after it)."""
    first = data[at]
    extra = 0
    while extra < 8 and first & (0x80 >> extra):
        extra += 1
    low = int.from_bytes(data[at + 1:at + 1 + extra], "little")
    high = first & ((1 << (7 - extra)) - 1) if extra < 8 else 0
    return low | high << (8 * extra), at + 1 + extra


def next_header(data):
    """The next header's bytes and where they start."""
    offset, size = struct.unpack_from("<QQ", data, 12)
    return data[32 + offset:32 + offset + size], 32 + offset


class EncodedHeader:
    """The record of a header packed by LZMA1: the packed stream lies at
    start (an archive offset) for packed_size bytes, and unpacks to size
    bytes of this CRC."""

    def __init__(self, record):
        at = 0
        for expected in (ENCODED_HEADER, 0x06):  # kEncodedHeader, kPackInfo
            assert record[at] == expected, record[:16].hex()
            at += 1
        position, at = read_number(record, at)
        count, at = read_number(record, at)
        assert count == 1 and record[at] == 0x09, record[:16].hex()  # kSize
        self.packed_size, at = read_number(record, at + 1)
        # kEnd, kUnPackInfo, kFolder, one folder, not external, one coder
        assert record[at:at + 6] == b"\x00\x07\x0b\x01\x00\x01", record.hex()
        at += 6
        flag = record[at]
        assert flag == 0x23 and record[at + 1:at + 4] == LZMA1_METHOD, record.hex()
        assert record[at + 4] == 5, record.hex()
        self.properties = record[at + 5:at + 10]
        at += 10
        assert record[at] == 0x0C, record.hex()  # kCodersUnPackSize
        self.size, at = read_number(record, at + 1)
        assert record[at:at + 2] == b"\x0a\x01", record.hex()  # kCRC, all defined
        self.crc = struct.unpack_from("<I", record, at + 2)[0]
        assert record[at + 6:] == b"\x00\x00", record.hex()
        self.start = 32 + position

    def decode(self, data):
        packed = data[self.start:self.start + self.packed_size]
        d = self.properties[0]
        dictionary = struct.unpack_from("<I", self.properties, 1)[0]
        lzma1 = {"id": lzma.FILTER_LZMA1, "lc": d % 9, "lp": d // 9 % 5, "pb": d // 45,
                 "dict_size": dictionary}
        decoder = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[lzma1])
        header = decoder.decompress(packed, max_length=self.size)
        assert len(header) == self.size and binascii.crc32(header) == self.crc
        return header


def plain_header(data):
    """The archive's plain header, decoded when it is packed, and where the
    data before it ends."""
    record, at = next_header(data)
    if record[0] == PLAIN_HEADER:
        return record, at
    encoded = EncodedHeader(record)
    # The packed header lies right before its record.
    assert encoded.start + encoded.packed_size == at, (encoded.start, encoded.packed_size, at)
    return encoded.decode(data), encoded.start


def with_plain_header(data, header=None):
    """The archive with its header in the plain form (header in its place
    when given), both CRCs sealed."""
    plain, end = plain_header(data)
    header = plain if header is None else header
    out = bytearray(data[:end] + header)
    struct.pack_into("<QQI", out, 12, end - 32, len(header), binascii.crc32(header))
    struct.pack_into("<I", out, 8, binascii.crc32(bytes(out[12:32])))
    return bytes(out)
