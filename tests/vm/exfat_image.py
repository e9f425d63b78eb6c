"""exFAT images without an exFAT driver: entries added to a fresh mkfs.exfat
image, and every entry's attribute field read back, from the on-disk layout
(boot sector fields, the file, stream and name entries of a directory, the
entry set's checksum and the name's hash). Only empty files and empty
directories of ASCII names are written; fsck.exfat checks the result.
"""

import struct
import subprocess

FILE, STREAM, NAME, BITMAP = 0x85, 0xC0, 0xC1, 0x81
DIRECTORY = 0x10
TIMESTAMP = (46 << 25) | (1 << 21) | (1 << 16)  # 2026-01-01 00:00:00


class Volume:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        (self.fat_offset, _, self.heap_offset, self.cluster_count,
         self.root) = struct.unpack_from("<IIIII", self.data, 80)
        self.sector = 1 << self.data[108]
        self.cluster = self.sector << self.data[109]

    def save(self):
        with open(self.path, "wb") as f:
            f.write(self.data)

    def at(self, cluster):
        return self.heap_offset * self.sector + (cluster - 2) * self.cluster

    def chain(self, cluster, contiguous=0):
        """The clusters of a directory: `contiguous` of them from `cluster`
        (no FAT chain), or the FAT's chain when 0."""
        if contiguous:
            return list(range(cluster, cluster + contiguous))
        out = []
        while 2 <= cluster < 0xFFFFFFF7:
            out.append(cluster)
            cluster = struct.unpack_from("<I", self.data, self.fat_offset * self.sector + 4 * cluster)[0]
        return out

    def slots(self, clusters):
        for cluster in clusters:
            for offset in range(self.at(cluster), self.at(cluster) + self.cluster, 32):
                yield offset

    def entries(self, clusters):
        """(name, attributes, first cluster, cluster count, no FAT chain) of each entry."""
        slots = list(self.slots(clusters))
        i = 0
        while i < len(slots):
            kind = self.data[slots[i]]
            if kind == 0:
                break
            if kind == FILE:
                count = self.data[slots[i] + 1]
                attributes = struct.unpack_from("<H", self.data, slots[i] + 4)[0]
                stream = slots[i + 1]
                length = self.data[stream + 3]
                first, size = struct.unpack_from("<IQ", self.data, stream + 20)
                name = b"".join(bytes(self.data[slots[i + k] + 2:slots[i + k] + 32])
                                for k in range(2, count + 1)).decode("utf-16-le")[:length]
                yield (name, attributes, first, -(-size // self.cluster),
                       bool(self.data[stream + 1] & 2))
                i += count + 1
            else:
                i += 1

    def bitmap(self):
        for offset in self.slots(self.chain(self.root)):
            if self.data[offset] == BITMAP:
                return self.at(struct.unpack_from("<I", self.data, offset + 20)[0])
        raise ValueError("no allocation bitmap")

    def allocate(self):
        bitmap = self.bitmap()
        for n in range(self.cluster_count):
            if not self.data[bitmap + n // 8] & (1 << (n % 8)):
                self.data[bitmap + n // 8] |= 1 << (n % 8)
                cluster = n + 2
                start = self.at(cluster)
                self.data[start:start + self.cluster] = bytes(self.cluster)
                return cluster
        raise ValueError("the volume is full")

    def add(self, parent, name, attributes):
        """Adds an empty file, or a directory when `attributes` has 0x10, to
        the directory whose clusters are `parent`; returns the new one's."""
        first, size, flags = 0, 0, 0x01
        if attributes & DIRECTORY:
            first, size, flags = self.allocate(), self.cluster, 0x03
        utf16 = name.encode("utf-16-le")
        name_hash = 0
        for b in name.upper().encode("utf-16-le"):
            name_hash = (((name_hash << 15) | (name_hash >> 1)) + b) & 0xFFFF
        parts = [utf16[k:k + 30] for k in range(0, len(utf16), 30)]
        entries = [bytearray(32) for _ in range(2 + len(parts))]
        entries[0][0], entries[0][1] = FILE, 1 + len(parts)
        struct.pack_into("<HHIII", entries[0], 4, attributes, 0, TIMESTAMP, TIMESTAMP, TIMESTAMP)
        entries[1][0], entries[1][1], entries[1][3] = STREAM, flags, len(name)
        struct.pack_into("<H", entries[1], 4, name_hash)
        struct.pack_into("<Q", entries[1], 8, size)
        struct.pack_into("<IQ", entries[1], 20, first, size)
        for entry, part in zip(entries[2:], parts):
            entry[0] = NAME
            entry[2:2 + len(part)] = part
        blob = b"".join(entries)
        checksum = 0
        for k, b in enumerate(blob):
            if k not in (2, 3):
                checksum = (((checksum << 15) | (checksum >> 1)) + b) & 0xFFFF
        struct.pack_into("<H", entries[0], 2, checksum)
        free = [o for o in self.slots(parent) if self.data[o] == 0]
        for offset, entry in zip(free, entries):
            self.data[offset:offset + 32] = entry
        return self.chain(first, 1) if attributes & DIRECTORY else None


def make_image(path, tree):
    """A fresh exFAT image with `tree`: (path, attributes) in order, a
    directory's path ending in "/"."""
    with open(path, "wb") as f:
        f.truncate(8 << 20)
    subprocess.run(["mkfs.exfat", path], stdout=subprocess.DEVNULL, check=True)
    volume = Volume(path)
    folders = {"": volume.chain(volume.root)}
    for name, attributes in tree:
        parent, _, leaf = name.rstrip("/").rpartition("/")
        made = volume.add(folders[parent], leaf, attributes | (DIRECTORY if name.endswith("/") else 0))
        if made:
            folders[name.rstrip("/")] = made
    volume.save()


def attributes(path):
    """{path: attribute field} of every entry on the image."""
    volume = Volume(path)
    found = {}

    def walk(prefix, clusters):
        for name, attrib, first, count, contiguous in volume.entries(clusters):
            found[prefix + name] = attrib
            if attrib & DIRECTORY:
                walk(prefix + name + "/", volume.chain(first, count if contiguous else 0))

    walk("", volume.chain(volume.root))
    return found


def check(path):
    """fsck.exfat's verdict: None when the image is consistent."""
    p = subprocess.run(["fsck.exfat", "-n", path], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    return None if p.returncode == 0 else p.stdout.strip()
