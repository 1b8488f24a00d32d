"""scripts/sign on copies of the built firmware images: each signed image
verifies against the certificate, a second signing replaces the first, and
a key, certificate or image it cannot use is named in its message with
every image left as it was."""

import os
import shutil
import subprocess
import tempfile
import unittest

from signing import make_key_pair, sign

BUILD = os.environ.get("TARNEL_BUILD", "")
IMAGES = [path for path in (os.path.join(BUILD, "Tarnel.efi"),
                            os.path.join(BUILD, "aa64", "Tarnel.efi"),
                            os.path.join(BUILD, "x64", "Tarnel.efi")) if os.path.isfile(path)]


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def signers(image):
    """The subjects of the certificates of each signature in the image."""
    listing = subprocess.run(["sbverify", "--list", image], capture_output=True, text=True)
    return [line.split("subject:", 1)[1].strip() for line in listing.stdout.splitlines()
            if "subject:" in line]


@unittest.skipUnless(IMAGES, "no firmware image in the build")
@unittest.skipUnless(shutil.which("sbsign"), "sbsigntool not installed")
class SignTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tarnel-sign-")
        self.addCleanup(shutil.rmtree, self.work)
        self.images = []
        for index, source in enumerate(IMAGES):
            target = os.path.join(self.work, "image %d.efi" % index)
            shutil.copyfile(source, target)
            self.images.append(target)
        self.key, self.cert = make_key_pair(self.work, "user")

    def verifies(self, image, cert):
        return subprocess.run(["sbverify", "--cert", cert, image],
                              capture_output=True).returncode == 0

    def test_each_image_signed_verifies_and_a_second_signing_replaces_the_first(self):
        run = sign(self.key, self.cert, *self.images)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), ["signed " + image for image in self.images])
        for image in self.images:
            self.assertTrue(self.verifies(image, self.cert), image)
            self.assertEqual(signers(image), ["/CN=user"])
        other_key, other_cert = make_key_pair(self.work, "other")
        run = sign(other_key, other_cert, self.images[0])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(signers(self.images[0]), ["/CN=other"])
        self.assertTrue(self.verifies(self.images[0], other_cert))
        self.assertFalse(self.verifies(self.images[0], self.cert))

    def test_what_it_cannot_use_is_named_and_no_image_changes(self):
        other_key, other_cert = make_key_pair(self.work, "other")
        locked_key, locked_cert = make_key_pair(self.work, "locked", passphrase="secret words")
        # The throwaway key's first line over a body that is no key.
        garbage = os.path.join(self.work, "garbage.pem")
        with open(other_key) as source, open(garbage, "w") as handle:
            handle.write(source.readline() + "not base64 at all\n")
        not_image = os.path.join(self.work, "notes.efi")
        with open(not_image, "wb") as handle:
            handle.write(b"MZ" + b"\0" * 200)
        missing = os.path.join(self.work, "missing.key")
        cases = [
            ("missing key", missing, self.cert, self.images,
             "cannot read the key %s: no such file" % missing),
            ("directory as key", self.work, self.cert, self.images,
             "cannot read the key %s: not a regular file" % self.work),
            ("key that is no PEM key", garbage, self.cert, self.images,
             "%s is not a PEM private key" % garbage),
            ("certificate as key", self.cert, self.cert, self.images,
             "%s is not a PEM private key" % self.cert),
            ("key as certificate", self.key, self.key, self.images,
             "%s is not a PEM X.509 certificate" % self.key),
            ("certificate of another key", self.key, other_cert, self.images,
             "the certificate %s is not the key %s's (their public keys differ)"
             % (other_cert, self.key)),
            ("encrypted key, no terminal", locked_key, locked_cert, self.images,
             "cannot decrypt the key %s: a wrong passphrase, or no terminal" % locked_key),
            ("a non-image after an image", self.key, self.cert, self.images + [not_image],
             "cannot sign %s: " % not_image),
            ("missing image", self.key, self.cert, self.images + [missing],
             "cannot read the image %s: no such file" % missing),
        ]
        for name, key, cert, images, message in cases:
            with self.subTest(name):
                before = {path: read(path) for path in images
                          if os.path.isfile(path)}
                listing = sorted(os.listdir(self.work))
                run = sign(key, cert, *images)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertTrue(run.stderr.startswith("sign: " + message), run.stderr)
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                for path, data in before.items():
                    self.assertEqual(read(path), data, path)
                # No signed copy is left behind.
                self.assertEqual(sorted(os.listdir(self.work)), listing)

    def test_usage(self):
        run = sign(self.key)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "sign: usage: scripts/sign KEY CERT [IMAGE...]\n")


if __name__ == "__main__":
    unittest.main()
