#!/usr/bin/env python3
"""Seeds for fuzz_rar_unpack: the packed data of every compressed, unencrypted member of the RAR
1.5-2.x archives under a folder, each behind the target's 4-byte header (one member, its unpack
version, its unpacked size up to 64 KiB).

    rar_unpack_seeds.py ARCHIVE_FOLDER SEED_FOLDER
"""
import hashlib
import os
import struct
import sys

VERSIONS = {13: 0, 15: 1, 20: 2, 26: 3}
MARKER = b"Rar!\x1a\x07\x00"


def members(data):
    pos = data.find(MARKER)
    if pos < 0:
        return
    pos += len(MARKER)
    while pos + 7 <= len(data):
        _, kind, flags, size = struct.unpack_from("<HBHH", data, pos)
        if size < 7:
            return
        add = 0
        if flags & 0x8000 and pos + 11 <= len(data):
            add = struct.unpack_from("<I", data, pos + 7)[0]
        if kind == 0x74 and pos + 32 <= len(data):
            packed, unpacked = struct.unpack_from("<II", data, pos + 7)
            version, method = data[pos + 24], data[pos + 25]
            start = pos + size
            if not flags & 0x04 and method != 0x30 and version in VERSIONS:
                yield version, unpacked, data[start:start + packed]
        pos += size + add


def main():
    source, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    for folder, _, names in os.walk(source):
        for name in names:
            if not name.lower().endswith(".rar"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            for version, unpacked, packed in members(data):
                size = max(1, min(unpacked, 65536)) - 1
                seed = bytes([VERSIONS[version], size >> 8, size & 255, 0]) + packed[:65536]
                digest = hashlib.sha1(seed).hexdigest()
                with open(os.path.join(target, "fixture-" + digest), "wb") as f:
                    f.write(seed)


if __name__ == "__main__":
    main()
