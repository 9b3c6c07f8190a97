#!/usr/bin/python3
"""Writes the memo fixtures of tests/fixtures/memo with python3-dbf (Debian package
python3-dbf), an implementation of the formats independent of ours: a dBASE III table with its
.DBT, a FoxPro table and a Visual FoxPro (version 0x30) table with their .FPT files, all in
CP866. The tests read them and know their memos (memo_interop_test.cc holds the same list).

Run once from the repository's root; the files are committed:
    /usr/bin/python3 tools/make-interop-fixtures.py
"""
import os
import sys

import dbf

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "memo")

# Name and memo of each record, in order. Keep in step with memo_interop_test.cc.
RECORDS = [
    ("short", "first memo"),
    ("empty", ""),
    ("lines", "line one\r\nline two\r\nТЕЛЕФОН НОМЕР"),
    ("words", "word " * 120),
    ("blocks", "".join("row %02d of a memo that spans blocks\r\n" % i for i in range(40))),
    ("en", "НННН\r\nОН\r\nН"),
]

# Byte 28 of a version-0x30 header: bit 1 says that a memo file belongs to the table. Visual
# FoxPro sets it; python3-dbf leaves it clear.
VFP_FLAGS = 28
VFP_HAS_MEMO = 0x02


def write(stem, kind):
    path = os.path.join(OUT, stem)
    table = dbf.Table(path, "name C(10); note M", dbf_type=kind, codepage="cp866")
    table.open(dbf.READ_WRITE)
    for record in RECORDS:
        table.append(record)
    table.close()
    if kind == "vfp":
        with open(path + ".dbf", "r+b") as f:
            f.seek(VFP_FLAGS)
            flags = f.read(1)[0]
            f.seek(VFP_FLAGS)
            f.write(bytes([flags | VFP_HAS_MEMO]))


def main():
    os.makedirs(OUT, exist_ok=True)
    write("memo_db3", "db3")
    write("memo_fp", "fp")
    write("memo_vfp", "vfp")
    return 0


if __name__ == "__main__":
    sys.exit(main())
