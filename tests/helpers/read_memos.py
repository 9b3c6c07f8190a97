#!/usr/bin/python3
"""Prints every record of a table as python3-dbf reads it: its NAME field and its NOTE memo
as CP866 bytes in hexadecimal, one record a line. A check of the memos the engine writes by an
implementation of the formats independent of ours."""
import sys

import dbf


def main(path):
    with dbf.Table(path) as table:
        for record in table:
            name = record.name.rstrip()
            note = record.note.encode("cp866")
            print("%s %s" % (name, note.hex()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
