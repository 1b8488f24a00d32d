"""Throwaway signing keys and scripts/sign, for the tests that sign images."""

import os
import subprocess

SIGN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "sign")


def make_key_pair(folder, name, passphrase=None):
    """A throwaway RSA key and self-signed certificate (PEM, subject CN=name)
    in folder, the key encrypted with passphrase when one is given; returns
    (key path, certificate path)."""
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".pem")
    encryption = ["-passout", "pass:" + passphrase] if passphrase else ["-nodes"]
    subprocess.run(["openssl", "req", "-new", "-x509", "-newkey", "rsa:2048", *encryption,
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    return key, cert


def sign(*arguments):
    """scripts/sign as a user runs it, in a session of its own: no terminal
    for openssl to ask a passphrase on. Returns the CompletedProcess."""
    return subprocess.run([SIGN, *arguments], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, start_new_session=True, timeout=120)
