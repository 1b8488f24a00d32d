"""The include graph of the program's sources: no include runs to a higher
floor and no two modules include each other (scripts/check-includes), on
the sources themselves and on small trees that break each rule."""

import os
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(TOP, "scripts", "check-includes")


def check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


def tree(files):
    """A temporary source tree of {path: text}."""
    root = tempfile.TemporaryDirectory(prefix="tarnel-includes-")
    for path, text in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as handle:
            handle.write(text)
    return root


class IncludeGraph(unittest.TestCase):
    def test_the_sources_have_no_upward_include_and_no_circle(self):
        status, faults = check(TOP)
        self.assertEqual(faults, [])
        self.assertEqual(status, 0)

    def test_each_kind_of_fault_is_found(self):
        cases = [
            ("upward", {"base/a.h": '#include "ground/b.h"\n', "ground/b.h": ""},
             ["base/a.h: includes ground/b.h, a floor above its own"]),
            ("circle on one floor",
             {"read/a.h": "", "read/a.cpp": '#include "read/a.h"\n#include "create/b.h"\n',
              "create/b.h": '#include "read/a.h"\n'},
             ["modules include each other: create/b <-> read/a"]),
            ("outside the floors", {"fs/a.h": '#include "tests/x.h"\n', "tests/x.h": ""},
             ["fs/a.h: includes tests/x.h, outside the program's floors"]),
        ]
        for label, files, expected in cases:
            with self.subTest(label), tree(files) as root:
                status, faults = check(root)
                self.assertEqual(faults, expected)
                self.assertEqual(status, 1)

    def test_downward_and_sideways_includes_and_outside_headers_pass(self):
        files = {"commands/c.cpp": '#include "read/r.h"\n#include <stdint.h>\n#include "efi.h"\n',
                 "read/r.h": '#include "create/w.h"\n#include "base/t.h"\n',
                 "create/w.h": "", "base/t.h": ""}
        with tree(files) as root:
            self.assertEqual(check(root), (0, []))


if __name__ == "__main__":
    unittest.main()
