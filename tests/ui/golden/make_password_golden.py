#!/usr/bin/env python3
"""Writes password_vectors.txt: the registry value "QVP" the program keeps for
known passwords.

Shares no code with the program: the key text, MD5 (hashlib) and the padding
are done here, and the block cipher is the engine tests' own Python one.
Run it by hand from this folder (python3 make_password_golden.py) and commit
what it writes. Each line: the password's UTF-8 bytes in hex ("-" for none),
then the 32 stored bytes in hex.
"""

import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # leave no cache beside the engine generator
sys.path.insert(0, os.path.join(HERE, "..", "..", "engine", "golden"))

from make_golden import encipher_stream  # noqa: E402

KEY_BASE = "+%342,"  # each character + 64 gives the key text
PASSWORDS = [
    "secret",
    "Grüße 2024",
    "",
    "abcdefghijklmnopqrstuvwxyz01234",  # 31 bytes: no padding
    "   ",
]


def stored_value(password):
    key_text = bytes(ord(c) + 64 for c in KEY_BASE)
    key = hashlib.md5(key_text).digest()
    text = password.encode("utf-8")
    assert len(text) <= 31
    return encipher_stream(key, text.ljust(31, b" "))


def main():
    lines = []
    for password in PASSWORDS:
        value = stored_value(password)
        assert len(value) == 32
        lines.append("%s %s\n" % (password.encode("utf-8").hex() or "-", value.hex()))
    with open(os.path.join(HERE, "password_vectors.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
