"""cmake --install into a scratch prefix, and the .deb of scripts/package:
the files where they belong, tarnel runs from them, the images in the
package signed and verified, its Depends the packages of the libraries
tarnel links."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from signing import make_key_pair
from tarnel_test import BANNER, VERSION

BUILD = os.environ.get("TARNEL_BUILD", "")
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# Each image of the build and where it is installed.
IMAGES = {"x64": "lib/tarnel/x64/Tarnel.efi", "aa64": "lib/tarnel/aa64/Tarnel.efi"}


def built_images():
    """{UEFI architecture name: image path} of the images in the build."""
    native = "aa64" if os.uname().machine == "aarch64" else "x64"
    other = "x64" if native == "aa64" else "aa64"
    found = {native: os.path.join(BUILD, "Tarnel.efi"),
             other: os.path.join(BUILD, other, "Tarnel.efi")}
    return {arch: path for arch, path in found.items() if os.path.isfile(path)}


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def run(*command, **options):
    completed = subprocess.run(command, capture_output=True, text=True, timeout=600, **options)
    assert completed.returncode == 0, "%s: %s" % (" ".join(command), completed.stderr)
    return completed.stdout


class InstallTest(unittest.TestCase):
    def test_install_lays_out_tool_images_and_readme(self):
        with tempfile.TemporaryDirectory(prefix="tarnel-install-") as prefix:
            run("cmake", "--install", BUILD, "--prefix", prefix)
            expected = {"bin/tarnel", "share/doc/tarnel/README.md"}
            expected |= {IMAGES[arch] for arch in built_images()}
            installed = {os.path.relpath(os.path.join(root, name), prefix)
                         for root, _, names in os.walk(prefix) for name in names}
            self.assertEqual(installed, expected)
            for arch, image in built_images().items():
                self.assertEqual(read(os.path.join(prefix, IMAGES[arch])), read(image), arch)
            self.assertEqual(read(os.path.join(prefix, "share/doc/tarnel/README.md")),
                             read(os.path.join(TOP, "README.md")))
            self.assertEqual(run(os.path.join(prefix, "bin", "tarnel"), "-v").splitlines(), BANNER)


@unittest.skipUnless(len(built_images()) == 2, "the package needs both firmware images")
@unittest.skipUnless(shutil.which("dpkg-shlibdeps") and shutil.which("sbsign"),
                     "dpkg-dev or sbsigntool not installed")
class PackageTest(unittest.TestCase):
    def test_deb_holds_tool_and_signed_images_with_computed_depends(self):
        with tempfile.TemporaryDirectory(prefix="tarnel-package-") as work:
            key, cert = make_key_pair(work, "package test")
            before = {arch: read(path) for arch, path in built_images().items()}
            output = run(os.path.join(TOP, "scripts", "package"), "--key", key, "--cert", cert,
                         "--out", work, BUILD)
            architecture = run("dpkg", "--print-architecture").strip()
            deb = os.path.join(work, "tarnel_%s_%s.deb" % (VERSION, architecture))
            self.assertEqual(output.splitlines()[-1], deb)

            files = sorted(line.split()[-1] for line in run("dpkg-deb", "-c", deb).splitlines()
                           if not line.startswith("d"))
            self.assertEqual(files, sorted(["./usr/bin/tarnel", "./usr/share/doc/tarnel/README.md"] +
                                           ["./usr/" + path for path in IMAGES.values()]))
            self.assertEqual(run("dpkg-deb", "-f", deb, "Package", "Version").splitlines(),
                             ["Package: tarnel", "Version: " + VERSION])

            unpacked = os.path.join(work, "unpacked")
            run("dpkg-deb", "-x", deb, unpacked)
            tarnel = os.path.join(unpacked, "usr", "bin", "tarnel")
            self.assertEqual(run(tarnel, "-v").splitlines(), BANNER)
            for path in IMAGES.values():
                run("sbverify", "--cert", cert, os.path.join(unpacked, "usr", path))
            # The build's own images stay as they were.
            self.assertEqual({arch: read(path) for arch, path in built_images().items()}, before)

            depends = run("dpkg-deb", "-f", deb, "Depends").strip()
            self.assertEqual(set(re.findall(r"([a-z0-9.+-]+) \(>= [^)]+\)", depends)),
                             self.packages_of_linked_libraries(tarnel), depends)

    @staticmethod
    def packages_of_linked_libraries(binary):
        """The Debian packages that hold the shared libraries binary needs."""
        packages = set()
        for line in run("ldd", binary).splitlines():
            match = re.search(r"=> (/\S+)", line)
            if not match:
                continue
            real = os.path.realpath(match.group(1))
            owner = subprocess.run(["dpkg", "-S", real], capture_output=True, text=True)
            if owner.returncode != 0:
                owner = subprocess.run(["dpkg", "-S", match.group(1)], capture_output=True,
                                       text=True)
            packages.add(owner.stdout.split(":")[0])
        return packages


if __name__ == "__main__":
    unittest.main()
