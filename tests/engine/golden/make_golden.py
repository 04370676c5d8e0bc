#!/usr/bin/env python3
"""Writes the golden store files and cipher vectors the engine tests compare against.

This generator shares no code with the program: the byte layouts, the text
cipher, the block cipher and pi's digits are all computed here from first
principles, so a fault in the C++ code cannot hide in both. Run it by hand
from this folder (python3 make_golden.py) and commit what it writes.
"""

import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

END_MARKER = 0x5E17C392
SETTINGS_KEY = b"Vellorn"
QUEUE_KEY = bytes.fromhex("5E17C392")


# ------------------------------------------------------------ text cipher


def pc1(key, data, encipher):
    """The password text cipher, byte in and byte out."""
    block = bytearray(16)
    tail = key[1:17]
    block[: len(tail)] = tail
    state = {"sum": 0, "carry": 0}
    words = [0] * 8

    def step(i):
        a = words[i]
        t = ((state["sum"] + i) * 20021 + a * 346) & 0xFFFF
        state["sum"] = (state["carry"] + t) & 0xFFFF
        state["carry"] = (a * 346) & 0xFFFF
        words[i] = (a * 20021 + 1) & 0xFFFF
        return words[i] ^ state["sum"]

    out = bytearray()
    for byte in data:
        words[0] = block[0] * 256 + block[1]
        inter = step(0)
        for k in range(1, 8):
            words[k] = words[k - 1] ^ (block[2 * k] * 256 + block[2 * k + 1])
            inter ^= step(k)
        mask = (inter >> 8) ^ (inter & 0xFF)
        plain = byte if encipher else byte ^ mask
        for j in range(16):
            block[j] ^= plain
        out.append(byte ^ mask)
    return bytes(out)


def encrypt_text(key, text):
    if not text:
        return b""
    padded = text + b"\0" * (-len(text) % 24)
    return b"".join(bytes([65 + (e >> 4), 65 + (e & 15)]) for e in pc1(key, padded, True))


def decrypt_text(key, letters):
    pairs = bytes(((letters[i] - 65) * 16 + letters[i + 1] - 65) & 0xFF for i in range(0, len(letters) - 1, 2))
    return pc1(key, pairs, False).rstrip(b"\0")


# ----------------------------------------------------------- block cipher


def pi_words(count):
    """The first `count` 32-bit words of the hexadecimal fraction of pi (Machin's formula)."""
    bits = count * 32 + 64
    one = 1 << bits

    def arctan_inverse(x):
        total = term = one // x
        n, sign = 1, -1
        while term:
            term //= x * x
            total += sign * (term // (2 * n + 1))
            sign, n = -sign, n + 1
        return total

    fraction = 16 * arctan_inverse(5) - 4 * arctan_inverse(239) - 3 * one
    return [(fraction >> (bits - 32 * (i + 1))) & 0xFFFFFFFF for i in range(count)]


PI = pi_words(18 + 4 * 256)


class BlockCipher:
    def __init__(self, key):
        self.p = PI[:18]
        self.s = [PI[18 + 256 * k : 18 + 256 * (k + 1)] for k in range(4)]
        stream = key * 5
        for i in range(18):
            self.p[i] ^= int.from_bytes(stream[4 * i : 4 * i + 4], "big")
        left = right = 0
        for i in range(0, 18, 2):
            left, right = self.block(left, right, True)
            self.p[i], self.p[i + 1] = left, right
        for table in self.s:
            for i in range(0, 256, 2):
                left, right = self.block(left, right, True)
                table[i], table[i + 1] = left, right

    def term(self, half):
        b = half.to_bytes(4, "little")
        return ((((self.s[0][b[3]] + self.s[1][b[2]]) & 0xFFFFFFFF) ^ self.s[2][b[1]]) + self.s[3][b[0]]) & 0xFFFFFFFF

    def block(self, left, right, encipher):
        fl, fr = self.term(left), self.term(right)
        p = self.p
        if encipher:
            left ^= p[0]
            for i in range(1, 16, 2):
                right ^= p[i] ^ fl
                left ^= p[i + 1] ^ fr
            right ^= p[17]
        else:
            right ^= p[17]
            for i in range(16, 1, -2):
                left ^= p[i] ^ fr
                right ^= p[i - 1] ^ fl
            left ^= p[0]
        return left, right

    def bytes_block(self, data, encipher):
        left, right = struct.unpack("<II", data)
        return struct.pack("<II", *self.block(left, right, encipher))


def encipher_stream(key, data):
    cipher = BlockCipher(key)
    whole = len(data) // 8 * 8
    out = b"".join(cipher.bytes_block(data[i : i + 8], True) for i in range(0, whole, 8))
    last = bytearray(8)
    rest = data[whole:]
    last[: len(rest)] = rest
    last[7] = len(rest)
    return out + cipher.bytes_block(bytes(last), True)


# -------------------------------------------------------------- store files


class Writer:
    def __init__(self):
        self.data = bytearray()

    def raw(self, b):
        self.data += b

    def byte(self, v):
        self.data += struct.pack("<B", v)

    def word(self, v):
        self.data += struct.pack("<H", v)

    def integer(self, v):
        self.data += struct.pack("<i", v)

    def cardinal(self, v):
        self.data += struct.pack("<I", v & 0xFFFFFFFF)

    def int64(self, v):
        self.data += struct.pack("<q", v)

    def double(self, v):
        self.data += struct.pack("<d", v)

    def string(self, s):
        b = s.encode("utf-8") if isinstance(s, str) else s
        self.word(len(b))
        self.data += b

    def secret(self, s):
        b = s.encode("utf-8") if isinstance(s, str) else s
        self.string(encrypt_text(SETTINGS_KEY, b))


SITE_DEFAULTS = dict(
    folder=0, level=0, name="", text2="", host="", port=21, user="", password="", remote="", local="",
    anonymous=0, prompt=0, passive=0,
    up_count=0, up_bytes=0, up_spare=0, up_seconds=0.0,
    down_count=0, down_bytes=0, down_spare=0, down_seconds=0.0,
    connections=0, attempts=0, connected=0.0, last=0.0,
    own_proxy=0, proxy_type=0, proxy_host="", proxy_port=21, proxy_user="", proxy_password="",
    own=(0, 0, 0, 0, 0, 0, 0, 0),
)


def site_record(w, version, **fields):
    r = dict(SITE_DEFAULTS, **fields)
    w.byte(r["folder"])
    w.integer(r["level"])
    w.string(r["name"])
    if version >= 258:
        w.string(r["text2"])
    w.string(r["host"])
    w.integer(r["port"])
    w.secret(r["user"])
    w.secret(r["password"])
    w.string(r["remote"])
    w.string(r["local"])
    w.byte(r["anonymous"])
    w.byte(r["prompt"])
    if version < 258:
        return
    seconds = w.double if version >= 259 else (lambda v: w.cardinal(int(v)))
    w.byte(r["passive"])
    w.integer(r["up_count"])
    w.cardinal(r["up_bytes"])
    w.integer(r["up_spare"])
    seconds(r["up_seconds"])
    w.integer(r["down_count"])
    w.cardinal(r["down_bytes"])
    w.integer(r["down_spare"])
    seconds(r["down_seconds"])
    w.integer(r["connections"])
    w.integer(r["attempts"])
    seconds(r["connected"])
    w.double(r["last"])
    if version < 260:
        return
    w.integer(r["own_proxy"])
    w.integer(r["proxy_type"])
    w.string(r["proxy_host"])
    w.integer(r["proxy_port"])
    w.secret(r["proxy_user"])
    w.secret(r["proxy_password"])
    if version < 261:
        return
    for v in r["own"]:
        w.integer(v)


def site_file(version, records, magic=b"QVSM"):
    w = Writer()
    w.raw(magic)
    w.word(version)
    w.integer(0)
    w.integer(len(records))
    for r in records:
        site_record(w, version, **r)
    w.cardinal(END_MARKER)
    return bytes(w.data)


# The store as the program writes it now; every field is as a load leaves it,
# so loading and saving it again gives the same bytes.
CURRENT_SITES = [
    dict(folder=1, level=0, name="Work", port=0, prompt=1),
    dict(level=1, name="Build server", text2="second text", host="ftp.example.org", port=2121, user="builder",
         password=" pass word ", remote="/pub", local="/home/user/dl", passive=1,
         up_count=3, up_bytes=((5 << 30) + 7) & 0xFFFFFFFF, up_spare=9, up_seconds=12.5,
         down_count=4, down_bytes=123456, down_spare=-2, down_seconds=3.25,
         connections=7, attempts=8, connected=99.5, last=45000.5,
         own_proxy=1, proxy_type=3, proxy_host="fw.example.org", proxy_port=8021, proxy_user="fwuser",
         proxy_password="fwpass", own=(1, 30, 5, 10, 1, 60, 3, 20)),
    dict(level=1, name="Ünïcode Sïte ☃", host="ftp.example.net", user="anonymous", anonymous=1, last=-1.0),
    dict(level=0, name="Ask me", host="ask.example.com", user="carol", prompt=1),
]

# Sites whose stored flags the loader corrects.
RULE_SITES = [
    dict(name="anon empty", host="a.example", user="ftp", anonymous=1, prompt=1),
    dict(name="named anonymous", host="b.example", user="AnonYmous", prompt=1),
    dict(name="no password", host="c.example", user="dave", prompt=0),
    dict(name="with password", host="d.example", user="erin", password="x", prompt=1),
    dict(name="port zero", host="e.example", user="f", password="y", proxy_port=0),
    dict(name="port negative", host="f.example", user="g", password="z", proxy_port=-5),
]

# The same two records in every older version the loader reads.
OLD_SITES = [
    dict(folder=1, level=0, name="Old folder", port=0, prompt=1),
    dict(level=1, name="Old site", text2="t2", host="old.example.org", port=2100, user="olduser", password="oldpass",
         remote="/r", local="/l", passive=1,
         up_count=2, up_bytes=1000, up_spare=1, up_seconds=41.0,
         down_count=5, down_bytes=2000, down_spare=2, down_seconds=42.0,
         connections=6, attempts=9, connected=43.0, last=40000.25,
         own_proxy=1, proxy_type=2, proxy_host="oldfw", proxy_port=2121, proxy_user="pu", proxy_password="pp"),
]

# A store written on Windows: texts in Windows-1252, not UTF-8.
CP1252_SITES = [
    dict(name="Caf\u00e9".encode("cp1252"), host="cafe.example", user="m\u00fcller".encode("cp1252"),
         password="p\u00e4ss \u20ac".encode("cp1252")),
]


def stream_fields():
    """One value of each kind the store-file stream writes, in a fixed order."""
    w = Writer()
    w.raw(b"QVSM")
    w.byte(0xAB)
    w.byte(1)
    w.word(0xBEEF)
    w.integer(-2)
    w.cardinal(0xFFFFFFFE)
    w.int64(-3)
    w.int64(0x0102030405060708)
    w.double(1.5)
    w.double(-2.25e10)
    w.string("")
    w.string("h\u00e9llo \u2603")
    w.cardinal(END_MARKER)
    return bytes(w.data)


def crypt_vectors():
    texts = [b"", b"a", b"x" * 24, b"y" * 25, b" pass word ", "p\u00e4ss\u00e9".encode("utf-8"),
             bytes(range(1, 49)), b"\xff\x80\x7f"]
    lines = []
    for name, key in (("settings", SETTINGS_KEY), ("queue", QUEUE_KEY)):
        for t in texts:
            c = encrypt_text(key, t)
            assert decrypt_text(key, c) == t
            lines.append("%s %s %s" % (name, t.hex() or "-", c.decode("ascii") or "-"))
    return "\n".join(lines) + "\n"


def block_vectors():
    lines = []
    for password in ("secret", "", "p\u00e4ss"):
        key = hashlib.md5(password.encode("utf-8")).digest()
        for length in (0, 1, 7, 8, 9, 31, 32):
            data = bytes((i * 37 + 11) & 0xFF for i in range(length))
            out = encipher_stream(key, data)
            lines.append("%s %s %s %s" % (password.encode("utf-8").hex() or "-", key.hex(), data.hex() or "-",
                                          out.hex()))
    return "\n".join(lines) + "\n"


def main():
    files = {
        "sites_v261.smf": site_file(261, CURRENT_SITES),
        "sites_rules_v261.smf": site_file(261, RULE_SITES),
        "sites_v260.smf": site_file(260, OLD_SITES),
        "sites_v259.smf": site_file(259, OLD_SITES),
        "sites_v258.smf": site_file(258, OLD_SITES),
        "sites_v257.smf": site_file(257, OLD_SITES),
        "sites_cp1252.smf": site_file(261, CP1252_SITES),
        "sites_empty.smf": site_file(261, []),
        "sites_bad_magic.smf": site_file(261, CURRENT_SITES, magic=b"QVSX"),
        "stream_fields.bin": stream_fields(),
        "crypt_vectors.txt": crypt_vectors().encode("ascii"),
        "block_vectors.txt": block_vectors().encode("ascii"),
    }
    assert len(files["sites_empty.smf"]) == 18
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
