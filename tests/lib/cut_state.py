"""What a stopped run (a power cut, a killed process) may leave of its
replacements in a tree, judged from the files alone: every file is, under
its own name, its old bytes or its new ones, or, until the next run that
writes into its directory, missing while the old copy of our own beside it
holds the old bytes."""

import os
import re

WORKING = re.compile(r"^~TRNL\d+\.(TMP|OLD|REC)$")
OLD_COPY = re.compile(r"^~TRNL\d+\.OLD$")


def working_files(root):
    """Our own files left in the tree, as relative paths."""
    return sorted(os.path.relpath(os.path.join(r, name), root)
                  for r, _, files in os.walk(root) for name in files if WORKING.match(name))


def _read(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


def _old_copy_holds(directory, old):
    if not os.path.isdir(directory):
        return False
    return any(OLD_COPY.match(name) and _read(os.path.join(directory, name)) == old
               for name in os.listdir(directory))


def judge(root, files, settled):
    """files maps relative paths to (old, is_new): old the bytes before the
    run (None: there was no file), is_new(bytes) whether bytes are the new
    ones. Returns ({path: "old", "new" or "missing"}, [problems]); missing
    is a problem once settled, or when no old copy holds the old bytes."""
    states, problems = {}, []
    for relative, (old, is_new) in sorted(files.items()):
        data = _read(os.path.join(root, relative))
        if data is not None and is_new(data):
            states[relative] = "new"
        elif data == old:
            states[relative] = "old"
        elif data is None and not settled and _old_copy_holds(
                os.path.dirname(os.path.join(root, relative)), old):
            states[relative] = "missing"
        else:
            states[relative] = "damaged"
            problems.append("%s: neither its old nor its new bytes (%s)" % (
                relative, "missing" if data is None else "%d bytes" % len(data)))
    if settled:
        problems += ["left behind: " + path for path in working_files(root)]
    return states, problems
