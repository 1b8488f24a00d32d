"""The two input trees of the benchmark: a generated one, the same on every
machine, and a copy of real system files, the same on one machine."""

import os
import random
import shutil
import stat
from dataclasses import dataclass

# Tarnel's entry limit is 4096; stay clear of it. The sizes are the bench's
# own bound, so that a run takes minutes.
MAX_ENTRIES = 4000
MAX_MIB = 512

WORDS = (b"firmware volume archive shell boot entry driver table protocol handle "
         b"status buffer device path memory pool image section header offset size "
         b"0x00000000 0xFFFFFFFF EFI_SUCCESS EFI_NOT_FOUND return if else for while").split()
SYSTEM_ROOTS = ("/usr/share", "/usr/lib/x86_64-linux-gnu")
SYSTEM_FILE_CAP = 4 * 1024 * 1024  # one big library would crowd out everything else


@dataclass
class Corpus:
    title: str
    parent: str  # holds the tree as its only child
    name: str
    source: str  # one line on where the files come from


# ---- The generated tree -------------------------------------------------------

def text_like(rng, size):
    lines = []
    total = 0
    while total < size:
        line = b" ".join(rng.choices(WORDS, k=rng.randint(3, 14))) + b"\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


def binary_like(rng, size):
    """Machine code and tables: random runs, repeated records, zero padding."""
    out = bytearray()
    record = rng.randbytes(64)
    while len(out) < size:
        kind = rng.random()
        if kind < 0.45:
            out += rng.randbytes(rng.randint(256, 4096))
        elif kind < 0.8:
            out += record[: rng.randint(16, 64)] * rng.randint(2, 40)
            if rng.random() < 0.1:
                record = rng.randbytes(64)
        else:
            out += bytes(rng.randint(64, 2048))
    return bytes(out[:size])


def make_generated(parent, name, size_mib, seed=2024):
    """About size_mib MiB in a few hundred files over two or three directory
    levels: 60 % text, 40 % binary, plus an empty file and an empty directory."""
    rng = random.Random(seed)
    root = os.path.join(parent, name)
    total = size_mib * 1024 * 1024
    written = 0
    index = 0
    while written < total:
        directory = os.path.join(root, f"dir{index % 12:02}", f"sub{index % 5}")
        if index % 7 == 0:
            directory = os.path.join(directory, "deep")
        os.makedirs(directory, exist_ok=True)
        size = min(total - written, rng.choice([700, 2000, 9000, 30000, 150000, 400000, 1000000]))
        if index % 5 < 3:
            path, data = os.path.join(directory, f"file{index:04}.txt"), text_like(rng, size)
        else:
            path, data = os.path.join(directory, f"file{index:04}.bin"), binary_like(rng, size)
        with open(path, "wb") as handle:
            handle.write(data)
        written += size
        index += 1
    os.makedirs(os.path.join(root, "empty-dir"), exist_ok=True)
    open(os.path.join(root, "empty-file"), "wb").close()
    return Corpus("generated", parent, name,
                  f"generated text-like and binary-like files, seed {seed}")


# ---- Real system files --------------------------------------------------------

def archivable_name(name):
    """Tarnel reads only ASCII names from directories, a backslash would split
    a name in two for it, and its x refuses a colon (a firmware device
    separator), which Perl's man pages (Dpkg::Gettext.3perl.gz) have."""
    return name.isascii() and "\\" not in name and ":" not in name


def system_candidates(top):
    """Non-empty regular files below top, no symbolic links, in a sorted walk:
    (path relative to /, size)."""
    found = []
    for directory, subdirectories, files in os.walk(top):
        subdirectories[:] = sorted(d for d in subdirectories if archivable_name(d))
        for name in sorted(files):
            path = os.path.join(directory, name)
            try:
                status = os.lstat(path)
            except OSError:
                continue
            if (archivable_name(name) and stat.S_ISREG(status.st_mode)
                    and 0 < status.st_size <= SYSTEM_FILE_CAP and os.access(path, os.R_OK)):
                found.append((os.path.relpath(path, "/"), status.st_size))
    return found


def new_directories(relative, directories):
    """Directories the file at relative would add to the tree."""
    added = []
    head = os.path.dirname(relative)
    while head and head not in directories:
        added.append(head)
        head = os.path.dirname(head)
    return added


def sample(candidates, stride, chosen, directories, byte_budget, entry_budget):
    """Every stride-th candidate that fits. Returns whether the walk got to the
    end of the list before the entries ran out (so the choice spans the whole
    root, not only its first directories in sort order)."""
    used_bytes = sum(size for _, size in chosen)
    for relative, size in candidates[stride // 2::stride]:
        if used_bytes + size > byte_budget:
            continue
        added = new_directories(relative, directories)
        if 1 + len(directories) + len(added) + len(chosen) + 1 > entry_budget:
            return False
        chosen.append((relative, size))
        directories.update(added)
        used_bytes += size
    return True


def choose_system_files(size_mib, max_entries):
    """Each root gets an equal share of the bytes and entries. Its stride
    starts where the bytes would just fit and grows until the entries fit."""
    roots = [top for top in SYSTEM_ROOTS if os.path.isdir(top)]
    chosen, directories = [], set()
    for index, top in enumerate(roots):
        candidates = system_candidates(top)
        if not candidates:
            continue
        share = (index + 1) / len(roots)
        byte_budget = int(size_mib * 1024 * 1024 * share)
        entry_budget = int(max_entries * share)
        room = max(1, byte_budget - sum(size for _, size in chosen))
        stride = max(1, -(-sum(size for _, size in candidates) // room))
        while True:
            trial, trial_directories = list(chosen), set(directories)
            if sample(candidates, stride, trial, trial_directories, byte_budget, entry_budget):
                break
            stride += 1
        chosen, directories = trial, trial_directories
    return chosen, roots


def make_system(parent, name, size_mib, max_entries=MAX_ENTRIES):
    """Copies of the chosen files under parent/name, their paths below / kept
    (name/usr/share/..., name/usr/lib/x86_64-linux-gnu/...)."""
    chosen, roots = choose_system_files(size_mib, max_entries)
    if not chosen:
        raise SystemExit(f"no readable system files under {', '.join(SYSTEM_ROOTS)}")
    root = os.path.join(parent, name)
    for relative, size in chosen:
        target = os.path.join(root, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join("/", relative), target)
        if os.path.getsize(target) != size:
            raise SystemExit(f"/{relative} changed while it was copied")
    return Corpus("system files", parent, name,
                  f"non-empty regular files of {' and '.join(roots)}, sorted walk, "
                  f"every n-th file, at most {SYSTEM_FILE_CAP // (1024 * 1024)} MiB each")


# ---- Many small files, and executables --------------------------------------

def make_small_files(parent, name, count=3900, seed=7):
    """count text-like files of 200 bytes to 6 KiB in 60 directories: the cost
    of each file's own work (opening, naming, directories) shows."""
    rng = random.Random(seed)
    root = os.path.join(parent, name)
    for index in range(count):
        directory = os.path.join(root, f"d{index % 60:02}")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, f"f{index:04}.cfg"), "wb") as handle:
            handle.write(text_like(rng, rng.randint(200, 6000)))
    return Corpus("small files", parent, name,
                  f"{count} generated text-like files of 200 bytes to 6 KiB, seed {seed}")


def make_many_files(parent, name, count=20000):
    """count tiny files, a thousand to a directory: what each entry costs,
    with almost no data to compress."""
    for index in range(count):
        directory = os.path.join(parent, name, f"d{index // 1000:03}")
        if index % 1000 == 0:
            os.makedirs(directory)
        with open(os.path.join(directory, f"f{index:06}.txt"), "w") as handle:
            handle.write(str(index))
    return Corpus("many entries", parent, name,
                  f"{count} generated files of 1 to 5 bytes in {-(-count // 1000)} directories")


def make_binaries(parent, name, size_mib):
    """Executables and shared libraries, copied in a sorted walk until size_mib:
    the kind of tree 7zz gives a branch filter."""
    root = os.path.join(parent, name)
    budget = size_mib * 1024 * 1024
    used = 0
    for top in ("/usr/bin", "/usr/lib/x86_64-linux-gnu"):
        for relative, size in system_candidates(top):
            path = os.path.join("/", relative)
            with open(path, "rb") as handle:
                if handle.read(4) != b"\x7fELF":
                    continue
            if used + size > budget:
                continue
            target = os.path.join(root, relative)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)
            used += size
            if used > budget * 0.98:
                break
    return Corpus("binaries", parent, name,
                  "ELF executables and libraries of /usr/bin and /usr/lib/x86_64-linux-gnu, "
                  f"sorted walk, up to {size_mib} MiB")
