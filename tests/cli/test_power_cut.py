"""The process stopped dead (SIGKILL, as a machine that loses power) before
each call that changes the volume, one after another, during an a that
replaces an archive, an x that replaces files in two directories and an
x of new files (tarnel-faults, TARNEL_STOP_WRITE=k): after each stop every file is its
old or its new bytes under its own name, or waits for the next run beside
its old copy; the next run that writes into those directories settles what
is left, saying so, and leaves nothing of ours behind."""

import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

from cut_state import judge, working_files
from tarnel_test import TARNEL, TempDirTestCase, make_tree, random_bytes, tarnel, text_bytes

BUILD = os.environ.get("TARNEL_BUILD", "")
FAULTS = os.environ.get("TARNEL_FAULTS") or os.path.join(BUILD, "tests", "tarnel-faults")
REPORT = re.compile(r"allocations=\d+ live=\d+ writes=(\d+)")
SETTLED = re.compile(r"(Recovered .* from an interrupted run|Removed unfinished .*~TRNL\d+\."
                     r"(TMP|REC))$")


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


class PowerCutTest(TempDirTestCase):
    @classmethod
    def setUpClass(cls):
        assert os.access(FAULTS, os.X_OK), f"{FAULTS} not built"

    def run_faults(self, args, cwd, stop_at=None):
        report = self.path("report")
        if os.path.exists(report):
            os.remove(report)
        env = dict(os.environ, TARNEL_ALLOCATION_REPORT=report)
        env.pop("TARNEL_STOP_WRITE", None)
        if stop_at is not None:
            env["TARNEL_STOP_WRITE"] = str(stop_at)
        done = subprocess.run([FAULTS, *args], cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        writes = None
        if os.path.exists(report):
            with open(report) as handle:
                writes = int(REPORT.fullmatch(handle.read().strip()).group(1))
        return done, writes

    def cut_everywhere(self, label, args, cwd, prepare, files, settle_args, stride=1):
        """Stops the command before each of its volume changes in turn (each
        stride-th one, and the last); after each stop judges files (see
        cut_state.judge), runs settle_args with the plain binary and judges
        again."""
        prepare()
        clean, writes = self.run_faults(args, cwd)
        self.assertEqual(clean.returncode, 0, clean.stdout)
        seen = collections.Counter()
        for k in sorted({*range(1, writes + 1, stride), writes}):
            prepare()
            stopped, _ = self.run_faults(args, cwd, k)
            with self.subTest(command=label, stop_at=k):
                self.assertEqual(stopped.returncode, -signal.SIGKILL, stopped.stdout)
                states, problems = judge(cwd, files, settled=False)
                self.assertEqual(problems, [])
                seen.update(states.values())
                left = working_files(cwd)
                seen["cuts leaving our files"] += bool(left)
                settle = tarnel(*settle_args, cwd=cwd)
                self.assertEqual(settle.status, 0, settle.lines)
                states, problems = judge(cwd, files, settled=True)
                self.assertEqual(problems, [])
                settled = [line for line in settle.body if SETTLED.match(line)]
                seen["lines of settling"] += len(settled)
                self.assertEqual(bool(settled), bool(left), settle.lines)
        every = "each" if stride == 1 else f"every {stride}th"
        print(f"\n{label}: stopped at {every} of {writes} volume changes; file states "
              f"{dict(seen)}", file=sys.stderr)
        return seen

    def test_a_stopped_at_every_step_keeps_the_old_or_the_new_archive(self):
        work = self.path("work")
        make_tree(work, {"src/a.txt": text_bytes(40000, 1), "src/b.bin": random_bytes(30000, 2),
                         "mark/m": b"m"})
        old = b"the archive before this run"
        new = tarnel("a", "new.7z", "src", cwd=work)
        self.assertEqual(new.status, 0)
        new_bytes = read(os.path.join(work, "new.7z"))
        os.remove(os.path.join(work, "new.7z"))

        def prepare():
            for name in os.listdir(work):
                if name not in ("src", "mark"):
                    os.remove(os.path.join(work, name))
            with open(os.path.join(work, "t.7z"), "wb") as handle:
                handle.write(old)

        seen = self.cut_everywhere("a", ["a", "t.7z", "src"], work, prepare,
                                   {"t.7z": (old, lambda data: data == new_bytes)},
                                   ["a", "m.7z", "mark"])
        self.assertGreater(seen["old"], 0)
        self.assertGreater(seen["new"], 0)
        self.assertGreater(seen["missing"], 0)

    def test_x_stopped_at_every_step_keeps_each_file_old_or_new(self):
        source = self.path("source")
        new = {"f1.txt": text_bytes(3000, 3), "f2.bin": random_bytes(5000, 4),
               "sub/f3.txt": text_bytes(2000, 5), "sub/f4.bin": random_bytes(100, 6),
               "sub/new.txt": b"only in the archive"}
        make_tree(source, {**{"top/" + k: v for k, v in new.items()},
                           "mark/m1": b"1", "mark/sub/m2": b"2"})
        self.assertEqual(tarnel("a", self.path("new.7z"), "top/.", cwd=source).status, 0)
        self.assertEqual(tarnel("a", self.path("mark.7z"), "mark/.", cwd=source).status, 0)
        old = {"f1.txt": b"old one", "f2.bin": b"old two", "sub/f3.txt": b"old three",
               "sub/f4.bin": b"old four"}
        out = self.path("out")

        def prepare():
            shutil.rmtree(out, ignore_errors=True)
            make_tree(out, old)

        files = {name: (old.get(name), lambda data, name=name: data == new[name])
                 for name in new}
        seen = self.cut_everywhere("x", ["x", self.path("new.7z"), out], out, prepare, files,
                                   ["x", self.path("mark.7z"), out])
        self.assertGreater(seen["missing"], 0)

    def test_x_of_new_files_stopped_at_every_step_leaves_each_whole_or_absent(self):
        """New files share a batch per directory (more files than one batch
        holds in the first); a stop leaves each whole under its name or not
        there at all, never cut short under it."""
        source = self.path("source")
        new = {f"many/f{i:03}.bin": random_bytes(300 + 7 * i, 100 + i) for i in range(70)}
        new.update({"few/a.txt": text_bytes(4000, 7), "few/b.txt": b""})
        make_tree(source, {**{"top/" + k: v for k, v in new.items()},
                           "mark/many/m1": b"1", "mark/few/m2": b"2"})
        self.assertEqual(tarnel("a", self.path("new.7z"), "top/.", cwd=source).status, 0)
        self.assertEqual(tarnel("a", self.path("mark.7z"), "mark/.", cwd=source).status, 0)
        out = self.path("out")

        def prepare():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)

        files = {name: (None, lambda data, name=name: data == new[name]) for name in new}
        seen = self.cut_everywhere("x of new files", ["x", self.path("new.7z"), out], out,
                                   prepare, files, ["x", self.path("mark.7z"), out])
        self.assertGreater(seen["new"], 0)
        self.assertGreater(seen["old"], 0)
        self.assertGreater(seen["cuts leaving our files"], 0)

    def test_x_of_new_files_in_big_batches_stopped_anywhere_leaves_each_whole_or_absent(self):
        """A batch spans directories and holds many files, up to bounds of
        count and bytes: a stop anywhere in it, its commit or the next one
        leaves each file whole under its name or not there, and the next
        run that writes into each directory leaves nothing of ours."""
        mib = 1 << 20

        def big(i):
            return b"%06d" % i + bytes([65 + i % 26]) * (mib - 6)

        layouts = [
            # name, files, stride of the stops
            ("across directories",
             {**{f"a/f{i}.txt": text_bytes(200 + 50 * i, 200 + i) for i in range(5)},
              "a/empty": b"", **{f"a/deep/er/g{i}": random_bytes(90, 300 + i) for i in range(3)},
              **{f"b/h{i}.bin": random_bytes(1000 + i, 400 + i) for i in range(4)},
              "c/only": text_bytes(5000, 9)}, 1),
            # past the bytes of one batch: 34 MiB in files of 1 MiB
            ("bound by bytes", {("p" if i < 20 else "q") + f"/m{i:02}": big(i)
                                for i in range(34)}, 1),
            # past the directories of one batch, whose records are written
            # together before its first file: the next batch takes the rest
            ("bound by directories", {f"d{i:02}/f": text_bytes(100 + i, 500 + i)
                                      for i in range(33)}, 1),
            # past the files of one batch: the next one spans both directories
            ("bound by count", {f"{'r' if i < 530 else 's'}/n{i:03}": b"%d" % i
                                for i in range(560)}, 11),
        ]
        for label, new, stride in layouts:
            with self.subTest(layout=label):
                root = self.path(label.replace(" ", "-"))
                source = os.path.join(root, "source")
                directories = {os.path.dirname(name) for name in new}
                make_tree(source, {**{"top/" + k: v for k, v in new.items()},
                                   **{f"mark/{d}/mark": b"m" for d in directories}})
                archive = os.path.join(root, "new.7z")
                mark = os.path.join(root, "mark.7z")
                self.assertEqual(tarnel("a", archive, "top/.", cwd=source).status, 0)
                self.assertEqual(tarnel("a", mark, "mark/.", cwd=source).status, 0)
                out = os.path.join(root, "out")

                def prepare(out=out):
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)

                files = {name: (None, lambda data, name=name, new=new: data == new[name])
                         for name in new}
                seen = self.cut_everywhere(f"x of new files, {label}", ["x", archive, out], out,
                                           prepare, files, ["x", mark, out], stride)
                self.assertGreater(seen["new"], 0)
                self.assertGreater(seen["old"], 0)
                self.assertGreater(seen["cuts leaving our files"], 0)
                shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()
