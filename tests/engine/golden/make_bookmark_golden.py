#!/usr/bin/env python3
"""Writes the golden bookmark files ("Kestrix.BMF" layout) the bookmark tests compare against.

The byte layout is spelled out here field by field; the store-file writer and
the text cipher come from make_golden.py, which computes them from first
principles and shares no code with the program. Run it by hand from this
folder (python3 make_bookmark_golden.py) and commit what it writes.
"""

import os

from make_golden import END_MARKER, Writer

HERE = os.path.dirname(os.path.abspath(__file__))

BOOKMARK_DEFAULTS = dict(local=0, name="", host="", user="", password="", port=0, directory="", site="")

# In file order; every field as a load leaves it, so loading and saving gives the same bytes.
BOOKMARKS = [
    dict(name="Build server /pub", host="ftp.example.org", user="builder", password=" pass word ", port=2121,
         directory="/pub/releases", site="Work/Build server"),
    # A local bookmark: the main window fills user, password and site name with filler.
    dict(local=1, name="Downloads", user="xq7Rk2", password="Zr81mQ", directory="/home/user/Downloads",
         site="p0Lw3e"),
    dict(name="Mirror \u2013 \u00fcn\u00efcode", host="mirror.example.net", user="anonymous", port=21,
         directory="/"),
    dict(name="Long", host="10.0.0.7", user="u", password="a-password-of-twenty-eight!", port=65535,
         directory="/home/u/\u65e5\u672c", site="Site with a long name that needs two blocks"),
]

# Texts written on Windows: not UTF-8, read as Windows-1252.
CP1252_BOOKMARKS = [
    dict(name=b"Caf\xe9", host="h", user=b"J\xfcrgen", password=b"p\xe4ss", directory=b"/d\xfcnn", site=b"S\xe9"),
]


def bookmark_record(w, **fields):
    r = dict(BOOKMARK_DEFAULTS, **fields)
    w.byte(r["local"])
    w.string(r["name"])
    w.string(r["host"])
    w.secret(r["user"])
    w.secret(r["password"])
    w.integer(r["port"])
    w.string(r["directory"])
    w.secret(r["site"])


def bookmark_file(records, magic=b"QVBM", version=1):
    w = Writer()
    w.raw(magic)
    w.word(version)
    w.integer(0)
    w.integer(len(records))
    for r in records:
        bookmark_record(w, **r)
    w.cardinal(END_MARKER)
    return bytes(w.data)


def main():
    files = {
        "bookmarks.bin": bookmark_file(BOOKMARKS),
        "bookmark_empty.bin": bookmark_file([]),
        "bookmark_bad_magic.bin": bookmark_file(BOOKMARKS, magic=b"QVBX"),
        "bookmark_version2.bin": bookmark_file(BOOKMARKS, version=2),
        "bookmark_cp1252.bin": bookmark_file(CP1252_BOOKMARKS),
    }
    assert len(files["bookmark_empty.bin"]) == 18
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
