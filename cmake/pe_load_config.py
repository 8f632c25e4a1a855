#!/usr/bin/env python3
"""Points a linked PE image's load configuration directory (data directory
10) at its section .lcfg, which holds the image's _load_config_used record
(platform/win32/dll_search.cpp); the record's first field is its size.
Debian 12's linker does not fill that directory itself. Fails when the
section is missing or the directory is already set elsewhere. The header's
checksum, which the linker computed before this change, is computed again.
Usage: pe_load_config.py PROGRAM.exe
"""
import struct
import sys

LOAD_CONFIG = 10
CHECKSUM = 64  # the checksum's offset in the optional header


def pe_checksum(image, field):
    """The image's checksum as the system computes it (CheckSumMappedFile):
    the 16-bit words summed with their carries, the checksum field counted
    as zero, plus the file's length."""
    data = bytes(image[:field]) + b"\0\0\0\0" + bytes(image[field + 4:])
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def main(path):
    with open(path, "r+b") as f:
        image = bytearray(f.read())
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        if image[pe:pe + 4] != b"PE\0\0":
            sys.exit(f"{path}: not a PE image")
        sections = struct.unpack_from("<H", image, pe + 6)[0]
        optional_size = struct.unpack_from("<H", image, pe + 20)[0]
        optional = pe + 24
        if struct.unpack_from("<H", image, optional)[0] != 0x20B:
            sys.exit(f"{path}: not a 64-bit image")
        directory = optional + 112 + 8 * LOAD_CONFIG
        table = optional + optional_size
        for i in range(sections):
            entry = table + 40 * i
            name = image[entry:entry + 8].rstrip(b"\0")
            if name != b".lcfg":
                continue
            address, raw_offset = struct.unpack_from("<I", image, entry + 12)[0], struct.unpack_from("<I", image, entry + 20)[0]
            size = struct.unpack_from("<I", image, raw_offset)[0]
            current = struct.unpack_from("<II", image, directory)
            if current not in ((0, 0), (address, size)):
                sys.exit(f"{path}: the load configuration directory is already set")
            struct.pack_into("<II", image, directory, address, size)
            struct.pack_into("<I", image, optional + CHECKSUM, pe_checksum(image, optional + CHECKSUM))
            f.seek(0)
            f.write(image)
            return
        sys.exit(f"{path}: no section .lcfg")


if __name__ == "__main__":
    main(sys.argv[1])
