#!/usr/bin/env python3
"""Writes the golden queue files (queue*.bin) the queue-file tests compare against.

The record layout of every version is written out here field by field, by
hand, from the file format's description; only the byte writer and the text
cipher are shared with make_golden.py (which shares no code with the
program). Run it by hand from this folder (python3 make_queue_golden.py) and
commit what it writes.
"""

import os
import sys

sys.dont_write_bytecode = True

from make_golden import END_MARKER, QUEUE_KEY, Writer, encrypt_text  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

DOWNLOAD, UPLOAD, MOVE = 1, 2, 3

ITEM_DEFAULTS = dict(
    site_id=0, level=0, name="", host="", remote="", remote_dir="", user="", password="", port="21",
    proxy_host="", proxy_port="", proxy_user="", proxy_password="", local="", size=0, passive=0, binary=0,
    remote_size=0, file_date=0.0, resume=0, replace=0, flags=(DOWNLOAD,), progress=0, state=0, item_id=0,
    attempts=0, total=0, spare1=0, spare2=bytes(8), spare3=bytes(8), seconds=0.0, spare4=0, proxy_type=0,
    bypass=0,
)


def secret(w, text):
    w.string(encrypt_text(QUEUE_KEY, text.encode("utf-8")))


def item_record(w, version, **fields):
    r = dict(ITEM_DEFAULTS, **fields)
    if version >= 259:
        w.integer(r["site_id"])
        w.integer(r["level"])
        w.string(r["name"])
    w.string(r["host"])
    w.string(r["remote"])
    if version >= 258:
        w.string(r["remote_dir"])
    w.string(r["user"])
    secret(w, r["password"])
    w.string(r["port"])
    w.string(r["proxy_host"])
    w.string(r["proxy_port"])
    w.string(r["proxy_user"])
    secret(w, r["proxy_password"])
    w.string(r["local"])
    size = w.int64 if version >= 260 else w.cardinal
    size(r["size"])
    w.byte(r["passive"])
    w.byte(r["binary"])
    size(r["remote_size"])
    if version >= 261:
        w.double(r["file_date"])
    w.byte(r["resume"])
    w.byte(r["replace"])
    if version >= 264:
        w.byte(len(r["flags"]))
        for ordinal in sorted(r["flags"]):
            w.byte(ordinal)
    else:
        (ordinal,) = r["flags"]
        w.byte(ordinal)
    w.integer(r["progress"])
    w.cardinal(r["state"])
    w.integer(r["item_id"])
    w.integer(r["attempts"])
    w.integer(r["total"])
    w.integer(r["spare1"])
    w.raw(r["spare2"])
    w.raw(r["spare3"])
    if version >= 259:
        w.double(r["seconds"])
    else:
        w.integer(int(r["seconds"]))
    w.integer(r["spare4"])
    if version >= 262:
        w.integer(r["proxy_type"])
    if version >= 263:
        w.byte(r["bypass"])


def queue_file(version, items, magic=b"QVD", mark=b"QUEUE", count=None, end=END_MARKER):
    w = Writer()
    w.raw(magic)
    w.word(version)
    w.integer(0)
    w.raw(mark)
    w.integer(len(items) if count is None else count)
    for r in items:
        item_record(w, version, **r)
    w.cardinal(end)
    return bytes(w.data)


# The queue as the program writes it now (version 264): every field set.
CURRENT_ITEMS = [
    dict(site_id=7, level=1, name="Work site", host="ftp.example.com", remote="/pub/data/report.txt",
         remote_dir="/pub/data", user="alice", password="s3cret p\u00e4ss", port="2121",
         proxy_host="fw.example.com", proxy_port="1080", proxy_user="fwuser", proxy_password="fw pass",
         local="/home/alice/report.txt", size=5000000000, passive=1, binary=0, remote_size=4294967306,
         file_date=45123.5, resume=1, replace=3, flags=(DOWNLOAD,), progress=42, state=1, item_id=17,
         attempts=3, total=9, spare1=-5, spare2=bytes(range(1, 9)), spare3=b"ABCDEFGH", seconds=12.75,
         spare4=99, proxy_type=4, bypass=1),
    dict(site_id=0, level=0, name="", host="10.0.0.2", remote="/up/photo.jpg", user="bob", password="",
         port="21", local="/tmp/photo.jpg", size=1234, binary=1, remote_size=0, file_date=-1.0, replace=1,
         flags=(UPLOAD, MOVE), progress=100, state=0x1200000A, item_id=3, total=1, seconds=0.5),
    dict(name="Mirror", level=2, host="mirror.example.net", remote="/pub/tree/", remote_dir="/pub",
         user="anonymous", password="guest@example.com", local="/srv/copy", flags=(DOWNLOAD, MOVE), state=5,
         item_id=4),
]

# Items of the older versions: one flag each, sizes that fit 32 bits (-1
# written as an Integer reads back as 4294967295).
OLD_ITEMS = [
    dict(site_id=3, level=0, name="Old site", host="old.example.com", remote="/a/b.bin", remote_dir="/a",
         user="carol", password="pw", port="990", proxy_host="px", proxy_port="21", proxy_user="pu",
         proxy_password="pp", local="/home/carol/b.bin", size=0xFFFFFFFF, passive=1, binary=1,
         remote_size=70000, file_date=40000.25, resume=1, replace=3, flags=(DOWNLOAD,), progress=10, state=7,
         item_id=40, attempts=2, total=5, spare1=1, spare2=b"12345678", spare3=b"abcdefgh", seconds=13.0,
         spare4=2, proxy_type=2, bypass=1),
    dict(host="old.example.com", remote="/a/up.txt", user="carol", password="pw", local="/home/carol/up.txt",
         size=12, flags=(UPLOAD,), state=11, item_id=41),
]


def main():
    files = {"queue_v%d.bin" % v: queue_file(v, OLD_ITEMS) for v in range(257, 264)}
    files.update({
        "queue_v264.bin": queue_file(264, CURRENT_ITEMS),
        "queue_empty.bin": queue_file(264, []),
        "queue_bad_magic.bin": queue_file(264, CURRENT_ITEMS, magic=b"QVE"),
        "queue_bad_mark.bin": queue_file(264, CURRENT_ITEMS, mark=b"QUEUX"),
        "queue_bad_end.bin": queue_file(264, CURRENT_ITEMS, end=END_MARKER ^ 1),
        "queue_huge_count.bin": queue_file(264, CURRENT_ITEMS[:1], count=0x7FFFFFFF),
    })
    whole = files["queue_v264.bin"]
    first = len(queue_file(264, CURRENT_ITEMS[:1])) - 4
    files["queue_truncated.bin"] = whole[: first + 30]
    assert len(files["queue_empty.bin"]) == 22
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
