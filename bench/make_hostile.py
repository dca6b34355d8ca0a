"""Writes the hostile bundles of bench/hostile.sh that Python can make:
ZIPs whose central directory names one entry a million times and more,
and a CAB whose first file, 512 MiB of zeros in MSZIP blocks, stands
ahead of the packet.

    python3 make_hostile.py DIRECTORY
"""

import struct
import sys
import zlib
from pathlib import Path

# A netmail packet's first 120 bytes, for 2:5020/1.
PACKET = bytearray(120)
struct.pack_into("<H", PACKET, 2, 1)
struct.pack_into("<H", PACKET, 22, 5020)
struct.pack_into("<H", PACKET, 36, 2)
PACKET = bytes(PACKET)


def zip_with_directory(path, copies):
    """One stored packet, and a central directory of copies records of it
    (a ZIP64 end record where the count passes 65535)."""
    name = b"5f3a2b1c.pkt"
    crc = zlib.crc32(PACKET)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(PACKET), len(PACKET), len(name), 0)
    record = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, crc, len(PACKET), len(PACKET),
                         len(name), 0, 0, 0, 0, 0, 0) + name
    with open(path, "wb") as out:
        out.write(local + name + PACKET)
        start = len(local) + len(name) + len(PACKET)
        chunk = record * 10000
        for _ in range(copies // 10000):
            out.write(chunk)
        out.write(record * (copies % 10000))
        size = len(record) * copies
        end64 = start + size
        out.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, copies, copies, size, start))
        out.write(struct.pack("<IIQI", 0x07064B50, 0, end64, 1))
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))


def cab_with_zeros_ahead(path, mib):
    """A CAB of one MSZIP folder: mib MiB of zeros as its first file, the
    packet as its second."""
    block = b"\0" * 32768
    compressed = b"CK" + zlib.compress(block, 9)[2:-4]  # a raw deflate stream per block
    blocks = mib * 32
    tail = b"CK" + zlib.compress(PACKET, 9)[2:-4]
    names = [b"zeros.bin\0", b"5f3a2b1c.pkt\0"]
    header_size = 36
    folder_size = 8
    files_size = sum(16 + len(n) for n in names)
    data_start = header_size + folder_size + files_size
    data = bytearray()
    for _ in range(blocks):
        data += struct.pack("<IHH", 0, len(compressed), 32768) + compressed
    data += struct.pack("<IHH", 0, len(tail), len(PACKET)) + tail
    total = data_start + len(data)
    out = bytearray(struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, total, 0, header_size + folder_size, 0, 3, 1, 1,
                                len(names), 0, 0, 0))
    out += struct.pack("<IHH", data_start, blocks + 1, 1)  # MSZIP
    offset = 0
    for name, size in zip(names, [mib << 20, len(PACKET)]):
        out += struct.pack("<IIHHHH", size, offset, 0, 0x5A21, 0, 0x20) + name
        offset += size
    out += data
    Path(path).write_bytes(out)


def main():
    directory = Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    zip_with_directory(directory / "zip-1m.su0", 1_000_000)
    zip_with_directory(directory / "zip-4m.su0", 4_000_000)
    cab_with_zeros_ahead(directory / "cab-512m.su0", 512)


if __name__ == "__main__":
    main()
