#!/usr/bin/python3
"""Makes the seed corpora of the fuzz targets into OUT/<target>/.

fuzz_archive: archives written by `tarnel a` and by 7zz (LZMA1 and LZMA2
data, plain and LZMA-encoded headers, small trees), plus one whose header is
LZMA2-encoded (7zz encodes headers with LZMA1 only).
fuzz_lzma2: raw LZMA2 streams from xz, each behind the target's prefix, and
streams whose chunks are joined so that dictionary, state and property
resets follow one another.
fuzz_encoded_header: the next header and packed area of every archive above
with an encoded header, and one whose BCJ2 CALL and JUMP sizes add up past
2^64 to a small number.
fuzz_filters: code of this machine's executables and noise with branch
instructions, as xz's branch filters encode them (7zz's for RISC-V), and the four streams of
7zz's BCJ2 coder, each behind the target's prefix.
fuzz_deflate: raw Deflate streams of zlib at every kind of block, for
Deflate and Deflate64.
fuzz_bzip2: BZip2 streams of Python's bz2, one and two in a row.
fuzz_ppmd: 7zz's PPMd streams of text, noise and runs at several orders,
the smallest memory among them (the model restarting).
fuzz_aes: 7zAES properties of each form (IV only, salt and IV, no hashing,
too many rounds) with passwords of a few lengths and streams of whole and
partial blocks (the bytes are noise: what they decrypt to is not read).
fuzz_delta: text and noise at distances 1, 4 and 256.
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import bz2
import zlib

# The test helpers: 7z NUMBERs and signature headers, trees and data.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lib"))
from sevenzip_writer import dictionary_byte, number, signature_archive  # noqa: E402
from tarnel_test import make_tree, random_bytes as noise, text_bytes as text  # noqa: E402

SEED_LIMIT = 32768  # the fuzz script's -max_len
# Every tree path gets this time, so the archives (which store times) and
# with them the fixed fuzz runs are the same on every build.
SEED_TIME = 981173106  # 2001-02-03 04:05:06 UTC


def trees(work):
    """Small input trees; each value is the path handed to the archivers."""
    specs = {
        "one_file": ({"note.txt": text(300, 1)}, ()),
        "nested": ({"a.txt": text(40, 2), "d/b.txt": text(700, 3), "d/e/c.bin": noise(64, 4)},
                   ("d/empty",)),
        "noise": ({"blob.bin": noise(3000, 5)}, ()),
        "mixed": ({"x/1.txt": text(2000, 6), "x/2.txt": text(2000, 6), "y/3.bin": noise(500, 7),
                   "z.txt": b"z"}, ()),
        "dirs_only": ({}, ("p/q", "r")),
        "with_empty": ({"empty": b"", "full.txt": text(100, 8)}, ()),
    }
    result = {}
    for name, (files, directories) in specs.items():
        root = os.path.join(work, "trees", name, "root")
        os.makedirs(root)
        make_tree(root, {**files, **{d + "/": None for d in directories}})
        fix_times(root)
        result[name] = root
    return result


def fix_times(root):
    for directory, names, files in os.walk(root, topdown=False):
        for name in names + files:
            os.utime(os.path.join(directory, name), (SEED_TIME, SEED_TIME))
    os.utime(root, (SEED_TIME, SEED_TIME))


def run(command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def tarnel_archives(tarnel, tree_roots, work):
    for name, root in tree_roots.items():
        out = os.path.join(work, f"tarnel_{name}.7z")
        run([tarnel, "a", out, root])
        yield f"tarnel_{name}", read(out)


SEVEN_ZIP_VARIANTS = {
    "lzma": ["-m0=lzma", "-mhc=off"],
    "lzma_hc": ["-m0=lzma", "-mhc=on"],
    "lzma2": ["-m0=lzma2", "-mhc=off"],
    "lzma2_hc": ["-m0=lzma2", "-mhc=on"],
    "lzma2_notime": ["-m0=lzma2", "-mhc=off", "-mtm=off"],
    "lzma_hc_notime": ["-m0=lzma", "-mhc=on", "-mtm=off", "-mx=1"],
}


def seven_zip_archives(tree_roots, work):
    for tree, root in tree_roots.items():
        for variant, options in SEVEN_ZIP_VARIANTS.items():
            out = os.path.join(work, f"7zz_{tree}_{variant}.7z")
            run(["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", *options, out, "root"],
                cwd=os.path.dirname(root))
            yield f"7zz_{tree}_{variant}", read(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def next_header_of(archive):
    """(packed area, next header) of a well-formed archive."""
    offset, size = struct.unpack_from("<QQ", archive, 12)
    return archive[32:32 + offset], archive[32 + offset:32 + offset + size]


def xz_raw_lzma2(data, options):
    result = subprocess.run(["xz", "--format=raw", f"--lzma2={options}", "-c"], input=data,
                            check=True, stdout=subprocess.PIPE)
    return result.stdout


def lzma2_encoded_header_archive(plain_archive):
    """The archive with its plain header LZMA2-encoded behind it."""
    data_area, header = next_header_of(plain_archive)
    stream = xz_raw_lzma2(header, "dict=4KiB")
    coder = b"\x21\x21\x01" + bytes([dictionary_byte(4096)])
    next_header = (b"\x17\x06" + number(len(data_area)) + b"\x01\x09" + number(len(stream)) +
                   b"\x00\x07\x0b\x01\x00\x01" + coder + b"\x0c" + number(len(header)) +
                   b"\x0a\x01" + struct.pack("<I", zlib.crc32(header)) + b"\x00\x00")
    return signature_archive(data_area + stream, next_header)


def bcj2_wrapping_sizes_archive():
    """BCJ2 over three LZMA coders whose CALL and JUMP sizes, 2^64 - 184 and
    184, wrap to 0 when added: a sum to check, not to allocate."""
    lzma = b"\x23\x03\x01\x01\x05\x5d\x00\x00\x01\x00"
    bcj2 = b"\x14\x03\x03\x01\x1b\x04\x01"
    folder = (b"\x04" + bcj2 + lzma * 3 + b"\x00\x01\x01\x02\x02\x03" +
              b"\x03\x04\x05\x06")
    sizes = number(14) + number(14) + number(2**64 - 184) + number(184)
    next_header = (b"\x01\x04\x06\x00\x04\x09" + number(1) * 4 + b"\x00" +
                   b"\x07\x0b\x01\x00" + folder + b"\x0c" + sizes + b"\x00\x00" +
                   b"\x05\x01\x11\x05\x00f\x00\x00\x00\x00\x00")
    return signature_archive(bytes(4), next_header)


def lzma2_chunks(stream):
    """The chunks of a raw LZMA2 stream, without the end byte."""
    chunks, position = [], 0
    while stream[position] != 0:
        control = stream[position]
        if control in (1, 2):
            length = 3 + (stream[position + 1] << 8 | stream[position + 2]) + 1
        else:
            packed = (stream[position + 3] << 8 | stream[position + 4]) + 1
            length = 5 + (1 if control >= 0xC0 else 0) + packed
        chunks.append(stream[position:position + length])
        position += length
    return chunks


def unpacked_of(chunk):
    control = chunk[0]
    if control in (1, 2):
        return (chunk[1] << 8 | chunk[2]) + 1
    return ((control & 0x1F) << 16 | chunk[1] << 8 | chunk[2]) + 1


def with_control(chunk, control):
    """An LZMA chunk of a fresh stream, under another reset level."""
    control |= chunk[0] & 0x1F
    if control >= 0xC0:
        return bytes([control]) + chunk[1:]
    return bytes([control]) + chunk[1:5] + chunk[6:]  # without the properties byte


def stored_chunk(data, reset):
    return bytes([1 if reset else 2]) + (len(data) - 1).to_bytes(2, "big") + data


def lzma2_prefix(dictionary, unpacked_size):
    return bytes([dictionary]) + unpacked_size.to_bytes(3, "little")


def lzma2_streams():
    samples = {
        "text": text(6000, 9),
        "noise": noise(3000, 10),
        "short": b"abcabcabcabc",
        "mixed": text(2000, 11) + noise(1500, 12) + text(2000, 13),
    }
    option_sets = {
        "p0": "preset=0,dict=4KiB",
        "p6": "preset=6,dict=64KiB",
        "lc0lp2pb0": "dict=8KiB,lc=0,lp=2,pb=0",
        "lc4pb4": "dict=4KiB,lc=4,lp=0,pb=4",
    }
    for sample, data in samples.items():
        for options_name, options in option_sets.items():
            stream = xz_raw_lzma2(data, options)
            yield f"{sample}_{options_name}", lzma2_prefix(20, len(data)) + stream
    # Chunks of separate streams joined into one: an LZMA chunk that keeps the
    # dictionary but resets state and properties, one that keeps the
    # properties, one that keeps everything, and stored chunks with and
    # without a dictionary reset. A chunk of a fresh stream decodes the same
    # after other data when that data's length is a multiple of 4 (pb 2) and
    # its last byte is below 0x20 (lc 3): its first literal sees the same
    # context. The chunk that keeps the state does not decode.
    first = lzma2_chunks(xz_raw_lzma2(text(2999, 14) + b"\n", "dict=4KiB"))[0]
    second = lzma2_chunks(xz_raw_lzma2(text(2499, 15) + b"\n", "dict=4KiB"))[0]
    stored = b"\x01\x00\x03wxy\n"
    kept = b"\x02\x00\x03ok!\n"
    joined = {
        "reset_levels": [first, with_control(second, 0xC0), with_control(second, 0xA0)],
        "stored_then_lzma": [stored, with_control(second, 0xA0), kept],
        "stored_only": [stored, kept, stored],
        "state_kept": [first, kept, with_control(second, 0x80)],
    }
    for name, chunks in joined.items():
        total = sum(unpacked_of(chunk) for chunk in chunks)
        yield f"joined_{name}", lzma2_prefix(12, total) + b"".join(chunks) + b"\x00"
    # Stored data past the 4 KiB dictionary wraps around its ring, and an
    # LZMA chunk follows it.
    wrap = [stored_chunk(noise(3000, 16), True), stored_chunk(noise(2999, 17) + b"\n", False),
            with_control(second, 0xA0)]
    total = sum(unpacked_of(chunk) for chunk in wrap)
    yield "dictionary_wrap", lzma2_prefix(0, total) + b"".join(wrap) + b"\x00"
    yield "empty", lzma2_prefix(40, 0) + b"\x00"


XZ_BRANCH_FILTERS = ("x86", "powerpc", "ia64", "arm", "armthumb", "sparc", "arm64")


def executable_code(size, offset):
    """Bytes of a real x86-64 executable."""
    return read("/usr/bin/ls")[offset:offset + size]


def with_branches(data, arch):
    """Noise in which every third instruction slot holds a branch the filter converts."""
    out = bytearray(data)
    for i in range(0, len(out) - 16, 12 if arch != "ia64" else 48):
        if arch == "powerpc":
            out[i] = 0x48 | out[i] & 3
            out[i + 3] = out[i + 3] & 0xFC | 1
        elif arch == "arm":
            out[i + 3] = 0xEB
        elif arch == "armthumb":
            out[i + 1] = 0xF0 | out[i + 1] & 7
            out[i + 3] = 0xF8 | out[i + 3] & 7
        elif arch == "sparc":
            out[i] = 0x40
            out[i + 1] &= 0x3F
        elif arch == "arm64":
            out[i + 3] = 0x94 | out[i + 3] & 3
        elif arch == "riscv":
            out[i], out[i + 1] = 0xEF, out[i + 1] & 0xF0  # jal ra
            out[i + 4], out[i + 5] = 0x97, 0x05 | out[i + 5] & 0xF0  # auipc a1
            out[i + 8], out[i + 9] = 0x93, 0x85  # addi a1, a1
            out[i + 10] = out[i + 10] & 0xF0 | 0x05
        elif arch == "ia64":
            out[i] = out[i] & 0xE0 | 0x16  # three branch slots
            out[i + 5] = out[i + 5] & 0xC3 | 0x14  # slot 0: opcode 5 (bits 42-45)
            out[i + 1] &= 0x3F  # and bits 14-16 clear
            out[i + 2] &= 0xFE
    return bytes(out)


def xz_branch_filtered(data, arch, start):
    option = f"--{arch}" + (f"=start={start}" if start else "")
    packed = subprocess.run(["xz", "--format=raw", option, "--lzma2=preset=0", "-c"], input=data,
                            check=True, stdout=subprocess.PIPE).stdout
    return subprocess.run(["xz", "-d", "--format=raw", "--lzma2=preset=0", "-c"], input=packed,
                          check=True, stdout=subprocess.PIPE).stdout


def seven_zz_branch_filtered(data, method, work):
    """For filters xz lacks: 7zz's archive with Copy after the filter holds the
    filtered bytes right after its signature header."""
    source, archive = os.path.join(work, f"{method}-in"), os.path.join(work, f"{method}.7z")
    with open(source, "wb") as f:
        f.write(data)
    run(["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-m0=Copy", f"-mf={method}", archive, source])
    return read(archive)[32:32 + len(data)]


def read_number(data, position):
    """A 7z NUMBER at position: (value, position after it)."""
    first, extra = data[position], 0
    while extra < 8 and first & (0x80 >> extra):
        extra += 1
    value = int.from_bytes(data[position + 1:position + 1 + extra], "little")
    if extra < 8:
        value |= (first & (0xFF >> (extra + 1))) << (8 * extra)
    return value, position + 1 + extra


def bcj2_streams(work):
    """The main, CALL, JUMP and range coder streams of 7zz's BCJ2 alone on executable code."""
    path = os.path.join(work, "code.bin")
    with open(path, "wb") as f:
        f.write(executable_code(20000, 0x5000))
    archive_path = os.path.join(work, "bcj2.7z")
    run(["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mhc=off", "-m0=BCJ2", archive_path,
         path])
    archive = read(archive_path)
    _, header = next_header_of(archive)
    # kHeader, kMainStreamsInfo, kPackInfo, the pack position, the count and
    # kSize: with BCJ2 alone the four pack streams are its four inputs, in order.
    assert header[:3] == b"\x01\x04\x06", header[:3]
    at, position = read_number(header, 3)
    count, size_list = read_number(header, position)
    assert count == 4 and header[size_list] == 0x09
    position, streams, at = size_list + 1, [], 32 + at
    for _ in range(count):
        size, position = read_number(header, position)
        streams.append(archive[at:at + size])
        at += size
    return streams, 20000


def filter_seeds(work):
    for index, arch in enumerate(XZ_BRANCH_FILTERS):
        samples = {"code": executable_code(12000, 0x6000)} if arch == "x86" else {}
        samples["branches"] = with_branches(noise(12000, 20 + index), arch)
        for sample, data in samples.items():
            for start in (0, 0x10000):
                prefix = bytes([index]) + start.to_bytes(4, "little") + bytes([index])
                yield (f"{arch}_{sample}_{start:x}",
                       prefix + xz_branch_filtered(data, arch, start))
    # RISC-V, the filter after the seven above (7zz has no start offset for it).
    riscv = len(XZ_BRANCH_FILTERS)
    data = with_branches(noise(12000, 20 + riscv), "riscv")
    yield ("riscv_branches_0",
           bytes([riscv]) + bytes(4) + bytes([riscv]) + seven_zz_branch_filtered(data, "RISCV", work))
    (main, call, jump, rc), output_size = bcj2_streams(work)
    prefix = b"\x80" + b"".join(len(s).to_bytes(2, "little") for s in (main, call, jump))
    yield "bcj2_7zz", prefix + output_size.to_bytes(2, "little") + main + call + jump + rc
    yield "bcj2_empty", b"\x80" + bytes(8)


def deflate_seeds():
    samples = {"text": text(8000, 30), "noise": noise(3000, 31), "runs": b"ab" * 3000 + b"c" * 900}
    for name, data in samples.items():
        for level in (0, 1, 9):
            for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED):
                packer = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
                stream = packer.compress(data) + packer.flush()
                for mode in (0, 1):  # Deflate, Deflate64
                    yield f"{name}_{level}_{strategy}_{mode}", bytes([mode | 0x10]) + stream


def bzip2_seeds():
    samples = {"text": text(8000, 32), "noise": noise(2000, 33), "runs": b"x" * 5000 + b"yz" * 50,
               "empty": b""}
    for name, data in samples.items():
        yield name, b"\x05" + bz2.compress(data, 1)
    yield "two_streams", b"\x07" + bz2.compress(text(500, 34)) + bz2.compress(b"tail")


def ppmd_seeds(work):
    samples = {"text": text(12000, 35), "noise": noise(2000, 36), "runs": b"q" * 4000 + b"rs" * 300,
               "one": b"z"}
    for name, data in samples.items():
        path = os.path.join(work, f"ppmd-{name}")
        with open(path, "wb") as f:
            f.write(data)
        for order, memory in ((2, 1), (6, 16), (32, 1)):
            archive_path = os.path.join(work, f"ppmd-{name}-{order}.7z")
            run(["7zz", "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mhc=off",
                 f"-m0=PPMd:o={order}:mem={memory * 64}k", archive_path, path])
            archive = read(archive_path)
            area, header = next_header_of(archive)
            coder = header.find(b"\x23\x03\x04\x01\x05")
            assert coder >= 0 and header[coder + 5] == order, header
            memory_size = struct.unpack("<I", header[coder + 6:coder + 10])[0]
            assert memory_size % 65536 == 0, memory_size
            units = memory_size >> 16
            prefix = bytes([order % 7, order, units - 1]) + len(data).to_bytes(2, "little")
            yield f"{name}_{order}_{units}", prefix + area


def aes_seeds():
    properties = {"iv": bytes([0x40 | 19, 0x0F]) + noise(16, 37),
                  "salt_iv": bytes([0xC0 | 6, 0x7F]) + noise(8 + 16, 38),
                  "no_iv": bytes([19]), "no_hash": bytes([0xC0 | 0x3F, 0x37]) + noise(4 + 8, 39),
                  "too_many_rounds": bytes([0x40 | 30, 0x0F]) + noise(16, 40)}
    passwords = {"empty": b"", "short": "pw".encode("utf-16-le"), "long": noise(64, 41)}
    for (p_name, p), (w_name, w) in zip(properties.items(), list(passwords.items()) * 2):
        for length in (0, 16, 17, 48 * 16 + 5):
            yield f"{p_name}_{w_name}_{length}", (bytes([length % 7, len(p)]) + p + bytes([len(w)])
                                                  + w + noise(length, 42 + length))


def delta_seeds():
    for name, data in {"text": text(6000, 43), "noise": noise(3000, 44)}.items():
        for distance in (1, 4, 256):
            yield f"{name}_{distance}", bytes([distance % 7, distance - 1]) + data


def encoded_header_seed(archive):
    area, next_header = next_header_of(archive)
    return len(next_header).to_bytes(2, "little") + next_header + area


def write_corpus(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    count = 0
    for name, data in seeds:
        if len(data) > SEED_LIMIT:
            continue
        digest = hashlib.sha1(data).hexdigest()[:12]
        with open(os.path.join(directory, f"{name}-{digest}"), "wb") as f:
            f.write(data)
        count += 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarnel", required=True, help="a host tarnel binary")
    parser.add_argument("--out", required=True)
    arguments = parser.parse_args()

    shutil.rmtree(arguments.out, ignore_errors=True)
    with tempfile.TemporaryDirectory(prefix="tarnel-seeds-") as work:
        roots = trees(work)
        archives = list(tarnel_archives(arguments.tarnel, roots, work))
        archives += list(seven_zip_archives(roots, work))
        plain = dict(archives)["7zz_nested_lzma2_notime"]
        archives.append(("lzma2_encoded_header", lzma2_encoded_header_archive(plain)))
        archives.append(("bcj2_wrapping_sizes", bcj2_wrapping_sizes_archive()))
        encoded = [(name, encoded_header_seed(data)) for name, data in archives
                   if next_header_of(data)[1][:1] == b"\x17"]
        counts = {
            "fuzz_archive": write_corpus(os.path.join(arguments.out, "fuzz_archive"), archives),
            "fuzz_lzma2": write_corpus(os.path.join(arguments.out, "fuzz_lzma2"), lzma2_streams()),
            "fuzz_encoded_header": write_corpus(
                os.path.join(arguments.out, "fuzz_encoded_header"), encoded),
            "fuzz_filters": write_corpus(os.path.join(arguments.out, "fuzz_filters"),
                                         filter_seeds(work)),
            "fuzz_deflate": write_corpus(os.path.join(arguments.out, "fuzz_deflate"),
                                         deflate_seeds()),
            "fuzz_bzip2": write_corpus(os.path.join(arguments.out, "fuzz_bzip2"), bzip2_seeds()),
            "fuzz_ppmd": write_corpus(os.path.join(arguments.out, "fuzz_ppmd"), ppmd_seeds(work)),
            "fuzz_aes": write_corpus(os.path.join(arguments.out, "fuzz_aes"), aes_seeds()),
            "fuzz_delta": write_corpus(os.path.join(arguments.out, "fuzz_delta"), delta_seeds()),
        }
    for target, count in counts.items():
        if count == 0:
            sys.exit(f"make_seeds: no seeds for {target}")
    print("seeds: " + ", ".join(f"{target} {count}" for target, count in counts.items()))


if __name__ == "__main__":
    main()
