#!/usr/bin/env python3
"""Tells whether SIGNED is UNSIGNED with an Authenticode signature added and nothing else changed.

  pe_signature.py SIGNED UNSIGNED

Signing a PE file fills three things the signature's own digest leaves out: the header's checksum,
the certificate table's entry in the data directories, and the table itself, appended after up to
seven zero bytes that align it to eight. `osslsigncode remove-signature` clears the entry and drops
the table but keeps the checksum and the padding, so its output need not equal the file as built;
this compares the two files with exactly those parts set aside. Exits 0 when they match, else
prints the first difference and exits 1.
"""
import struct
import sys


def layout(data):
    """Offsets of the checksum and of the certificate table's directory entry."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    return optional + 64, directories + 4 * 8  # the certificate table is data directory 4


def main():
    with open(sys.argv[1], "rb") as f:
        signed = bytearray(f.read())
    with open(sys.argv[2], "rb") as f:
        unsigned = bytearray(f.read())
    checksum, entry = layout(signed)
    if layout(unsigned) != (checksum, entry):
        sys.exit("the headers differ in layout")
    table, size = struct.unpack_from("<II", signed, entry)
    if table == 0 or size == 0 or table + size != len(signed):
        sys.exit("the first file carries no certificate table at its end")
    if struct.unpack_from("<II", unsigned, entry) != (0, 0):
        sys.exit("the second file is signed too")
    for data in (signed, unsigned):
        data[checksum:checksum + 4] = bytes(4)
        data[entry:entry + 8] = bytes(8)
    body = signed[:table]
    padding = len(body) - len(unsigned)
    if not 0 <= padding < 8 or any(body[len(unsigned):]):
        sys.exit(f"the signature does not start within eight zero bytes after the file's end ({padding})")
    if body[:len(unsigned)] != unsigned:
        first = next(i for i, (a, b) in enumerate(zip(body, unsigned)) if a != b)
        sys.exit(f"the files differ at byte {first}, outside the signature")
    return 0


if __name__ == "__main__":
    sys.exit(main())
