#!/usr/bin/env python3
"""Makes a synthetic BinkleyTerm-style outbound of a hub.

    bench/make_outbound.py SCALE DIRECTORY [--seed N] [--names stamp]

SCALE is S (about 200 links, 5,000 files), M (about 2,000 links and points,
50,000 files) or L (about 5,000 links and points, 200,000 files). The same
scale and seed give the same tree, byte for byte and time for time.

DIRECTORY gets:
  out/    the outbound: flow files of several flavours, ArcMail bundles
          (half named by a flow file of their destination, half lost, some
          cut to zero bytes after sending), netmail packets with valid
          headers, busy flags of a few destinations, and point directories;
  out.003/  the outbound of zone 3, beside it: the same for one link in
          ten;
  files/  the other files that flow files name (file echoes, file requests);
  tmail/  a T-Mail packet directory;
  lost.txt  one line per bundle that LOST(2:5020/52) attaches on the fresh
          tree: its directory, its name and the flow file it goes to (the
          input of bench/write_floor.cc).

With --names stamp the bundles are named by a time stamp, as hpt names
them by default (BundleNameStyle timeStamp), instead of by the difference
of the two addresses: each is a small ZIP holding a packet whose header
names its destination, listed bundles stand behind "^", and none is cut to
zero bytes (a "^" line deletes a bundle once it is sent).

Flow-file lines use the absolute paths below DIRECTORY, so the tree must
be used where it was made (the benchmark copies "out" to a pristine copy
and back, to the same place). Bundle and file sizes are sparse. The main
address of the tree is 2:5020/52.
"""

import argparse
import io
import os
import random
import struct
import sys
import zipfile
from pathlib import Path

MAIN_NET = 5020
MAIN_NODE = 52
ZONE = 2

# The zone of one link in ten, whose files lie in out.003 beside out.
OTHER_ZONE = 3

# links, files (in the outbound trees)
SCALES = {"S": (200, 5_000), "M": (2_000, 50_000), "L": (5_000, 200_000)}

DAYS = ["su", "mo", "tu", "we", "th", "fr", "sa"]
BUNDLE_LAST = "0123456789abcdef"
FLAVOURS = ["f", "h", "c", "d", "i"]
NETMAIL_EXTENSIONS = ["out", "hut", "cut", "dut"]
# Newest file time of the tree: 2026-01-01 12:00:00 UTC.
NEWEST = 1767268800
MAX_AGE = 40 * 24 * 3600


def hex4(value):
    return f"{value & 0xFFFF:04x}"


def packet_header(zone, net, node, point):
    """A Type-2+ packet header of 58 bytes for the destination."""
    header = bytearray(58)
    struct.pack_into("<H", header, 0, MAIN_NODE)   # origin node
    struct.pack_into("<H", header, 2, node)        # destination node
    struct.pack_into("<H", header, 4, 2026)        # year
    struct.pack_into("<H", header, 18, 2)          # packet type
    struct.pack_into("<H", header, 20, MAIN_NET)   # origin net
    struct.pack_into("<H", header, 22, net)        # destination net
    struct.pack_into("<H", header, 34, ZONE)       # origin zone
    struct.pack_into("<H", header, 36, zone)       # destination zone
    struct.pack_into("<H", header, 44, 1)          # capability word
    struct.pack_into("<H", header, 46, ZONE)       # origin zone (2+)
    struct.pack_into("<H", header, 48, zone)       # destination zone (2+)
    struct.pack_into("<H", header, 52, point)      # destination point
    return bytes(header)


class Tree:
    def __init__(self, root, rng):
        self.root = root
        self.rng = rng
        self.count = 0  # files made in the outbound tree

    def stamp(self, path):
        age = self.rng.randrange(MAX_AGE)
        os.utime(path, (NEWEST - age, NEWEST - age))

    def sparse(self, path, size, counted=True):
        with open(path, "wb") as f:
            f.truncate(size)
        self.stamp(path)
        self.count += counted

    def data(self, path, content, size=None, counted=True):
        with open(path, "wb") as f:
            f.write(content)
            if size is not None and size > len(content):
                f.truncate(size)
        self.stamp(path)
        self.count += counted


# The first time-stamp name; each bundle takes the next one.
FIRST_STAMP = 0x5F3A0000
# The time that the ZIP entries carry.
ZIP_TIME = (2026, 1, 1, 12, 0, 0)


def packet_bundle(rng, stem, zone, net, node, point):
    """A ZIP of one packet for the destination: its header and some text."""
    body = packet_header(zone, net, node, point) + bytes(rng.randrange(32, 127) for _ in range(rng.randrange(100, 1_500)))
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(zipfile.ZipInfo(f"{stem}.pkt", ZIP_TIME), body, compress_type=zipfile.ZIP_DEFLATED)
    return data.getvalue()


def make_links(rng, count):
    """Nodes, and points in the point directories of some of them: a list
    of (net, node, point)."""
    points = count // 5
    nodes = count - points
    nets = [rng.randrange(100, 32000) for _ in range(max(1, nodes // 40))]
    seen = set()
    node_list = []
    while len(node_list) < nodes:
        address = (rng.choice(nets), rng.randrange(1, 4000), 0)
        if address not in seen and address[:2] != (MAIN_NET, MAIN_NODE):
            seen.add(address)
            node_list.append(address)
    bosses = node_list[: max(1, points // 10)]
    point_list = []
    while len(point_list) < points:
        net, node, _ = rng.choice(bosses)
        address = (net, node, rng.randrange(1, 1000))
        if address not in seen:
            seen.add(address)
            point_list.append(address)
    links = node_list + point_list
    rng.shuffle(links)
    return links


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scale", choices=sorted(SCALES))
    parser.add_argument("directory")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--names", choices=["difference", "stamp"], default="difference",
                        help="how bundles are named: by the difference of the addresses, or by a time stamp")
    options = parser.parse_args()

    rng = random.Random(f"{options.scale}:{options.seed}")
    link_count, file_count = SCALES[options.scale]
    root = Path(options.directory).resolve()
    out, files, tmail = root / "out", root / "files", root / "tmail"
    zone_out = root / f"out.{OTHER_ZONE:03x}"
    for directory in (out, zone_out, files, tmail):
        if directory.exists():
            sys.exit(f"{directory} exists; remove it first")
        directory.mkdir(parents=True)
    tree = Tree(root, rng)

    links = make_links(rng, link_count)
    lost = []
    # What each link gets, on average: two or three flow files, a netmail
    # packet every other link, a few other files; bundles make up the rest.
    per_link = file_count / link_count
    bundles_per_link = max(2.0, per_link - 2.5 - 0.5)
    busy = set(rng.sample(range(len(links)), max(2, link_count // 100)))
    other_files = []
    stamped = options.names == "stamp"
    next_stamp = FIRST_STAMP

    for index, (net, node, point) in enumerate(links):
        zone, outbound = (OTHER_ZONE, zone_out) if index % 10 == 9 else (ZONE, out)
        if point:
            directory = outbound / f"{hex4(net)}{hex4(node)}.pnt"
            directory.mkdir(exist_ok=True)
            base = f"0000{hex4(point)}"
            stem = "0000" + hex4(-point)
        else:
            directory = outbound
            base = f"{hex4(net)}{hex4(node)}"
            stem = hex4(MAIN_NET - net) + hex4(MAIN_NODE - node)

        flavours = rng.sample(FLAVOURS, rng.choice([1, 2, 2, 3, 3]))
        lines = {flavour: [] for flavour in flavours}
        names_of = {flavour: f"{base}.{flavour}lo" for flavour in flavours}
        for flavour in flavours:
            if rng.random() < 0.1:
                names_of[flavour] = names_of[flavour].upper()
        unlisted = []

        # Bundles: unique names for the destination; half of them listed.
        wanted = max(1, round(rng.uniform(0.5, 1.5) * bundles_per_link))
        names = set()
        while len(names) < min(wanted, len(DAYS) * len(BUNDLE_LAST)):
            if stamped:
                names.add(f"{next_stamp:08x}.{rng.choice(DAYS)}{rng.choice(BUNDLE_LAST)}")
                next_stamp += 1
            else:
                names.add(f"{stem}.{rng.choice(DAYS)}{rng.choice(BUNDLE_LAST)}")
        for name in sorted(names):
            path = directory / name
            if stamped:
                sent = False
                tree.data(path, packet_bundle(rng, name[:8], zone, net, node, point))
            else:
                sent = rng.random() < 0.1
                tree.sparse(path, 0 if sent else rng.randrange(1_000, 2_000_000))
            if rng.random() < 0.5:
                shown = str(directory / (name.upper() if rng.random() < 0.1 else name))
                marker = "^" if stamped else rng.choice("##^")
                lines[rng.choice(flavours)].append(marker + shown)
            elif not sent:
                unlisted.append(name)

        # Other files: file-echo files and requests, a few of them gone.
        for _ in range(rng.choice([0, 0, 1, 2])):
            name = f"f{len(other_files):06d}.zip"
            path = files / name
            if rng.random() < 0.9:
                tree.sparse(path, rng.randrange(100, 5_000_000), counted=False)
            other_files.append(path)
            lines[rng.choice(flavours)].append(rng.choice(["", "^", "#"]) + str(path))

        for flavour, text in lines.items():
            rng.shuffle(text)
            name = names_of[flavour]
            ending = "\n" if rng.random() < 0.3 else "\r\n"
            tree.data(directory / name, "".join(line + ending for line in text).encode())

        if rng.random() < 0.5:
            extension = rng.choice(NETMAIL_EXTENSIONS)
            tree.data(directory / f"{base}.{extension}", packet_header(zone, net, node, point),
                      size=rng.randrange(58, 20_000))
        if index in busy:
            tree.data(directory / f"{base}.bsy", b"4242\n")
        else:
            flow = names_of.get("f", f"{base}.flo")
            lost += [f"{directory}/ {name} {flow}\n" for name in unlisted]

    # A file the scan passes over. (No damaged packet: VIEW would rightly
    # end with exit code 8, and hyperfine counts that as a failed run.)
    tree.data(out / "readme.txt", b"not mail\r\n")

    # The T-Mail packet directory: packets for known links and new ones.
    for number in range(max(10, link_count // 10)):
        if rng.random() < 0.7:
            net, node, point = rng.choice(links)
        else:
            net, node, point = rng.randrange(100, 32000), rng.randrange(1, 4000), 0
        tree.data(tmail / f"{number:08x}.pkt", packet_header(ZONE, net, node, point),
                  size=rng.randrange(58, 50_000), counted=False)

    (root / "lost.txt").write_text("".join(lost))
    print(f"{options.scale}: {len(links)} links, {tree.count} files in {out} and {zone_out}, "
          f"{len(lost)} bundles lost")


if __name__ == "__main__":
    main()
