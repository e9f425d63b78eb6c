"""Where each directory entry of a FAT12 or FAT16 image stands, so that a test
can compare an image byte for byte and name every byte that changed.

entries(image) maps each path ("DIR/NAME.EXT", upper case as stored, the
volume label as "<label>") to the offset of its 32-byte directory entry.
"." and "..", deleted entries and long-name entries are left out;
attribute_bytes(image) gives each path its entry's attribute byte.
rename_entries(image, renames) gives entries stored names that mtools
would not make; make_image(image, tree, scratch) makes a floppy holding a
tree with mtools.
"""

import os
import struct
import sys

from mtools import mtools

ATTR_OFFSET = 11  # the attribute byte within a directory entry
ENTRY_SIZE = 32
LONG_NAME = 0x0F
VOLUME_LABEL = 0x08
DIRECTORY = 0x10


class Layout:
    def __init__(self, data):
        (self.sector, self.per_cluster, reserved, fats, self.root_entries, _, _,
         fat_sectors) = struct.unpack_from("<HBHBHHBH", data, 11)
        self.fat = reserved * self.sector
        self.root = self.fat + fats * fat_sectors * self.sector
        self.first_cluster = self.root + self.root_entries * ENTRY_SIZE
        clusters = (len(data) - self.first_cluster) // (self.sector * self.per_cluster)
        self.fat12 = clusters < 4085

    def next_cluster(self, data, cluster):
        if self.fat12:
            pair = struct.unpack_from("<H", data, self.fat + cluster * 3 // 2)[0]
            value = pair >> 4 if cluster & 1 else pair & 0xFFF
            return None if value >= 0xFF8 else value
        value = struct.unpack_from("<H", data, self.fat + cluster * 2)[0]
        return None if value >= 0xFFF8 else value

    def chain(self, data, cluster):
        """The offsets of every entry slot in a subdirectory's clusters."""
        size = self.sector * self.per_cluster
        while cluster is not None:
            start = self.first_cluster + (cluster - 2) * size
            yield from range(start, start + size, ENTRY_SIZE)
            cluster = self.next_cluster(data, cluster)


def short_name(raw):
    base, ext = raw[:8].rstrip(b" "), raw[8:11].rstrip(b" ")
    name = base + (b"." + ext if ext else b"")
    return name.decode("latin-1")


def entries(image):
    with open(image, "rb") as f:
        data = f.read()
    layout = Layout(data)
    found = {}

    def walk(slots, prefix):
        for offset in slots:
            raw = data[offset:offset + ENTRY_SIZE]
            if raw[0] == 0:
                return
            attr = raw[ATTR_OFFSET]
            if raw[0] == 0xE5 or attr == LONG_NAME or raw[0] == ord("."):
                continue
            if attr & VOLUME_LABEL:
                found["<label>"] = offset
                continue
            path = prefix + short_name(raw)
            found[path] = offset
            if attr & DIRECTORY:
                walk(list(layout.chain(data, struct.unpack_from("<H", raw, 26)[0])), path + "/")

    walk(range(layout.root, layout.first_cluster, ENTRY_SIZE), "")
    return found


def attribute_bytes(image):
    """{path: attribute byte} of every entry that entries() finds."""
    with open(image, "rb") as f:
        data = f.read()
    return {path: data[offset + ATTR_OFFSET] for path, offset in entries(image).items()}


def make_image(image, tree, scratch, label=None):
    """A 1.44 MB FAT12 floppy labelled `label` (None: no label) holding
    `tree`, made in its order: (path, mattrib words), a directory's path
    ending in '/', each file holding its path (staged in `scratch`)."""
    mtools("mformat", "-i", image, "-C", "-f", "1440", *(["-v", label] if label else []), "::")
    content = os.path.join(scratch, "content")
    for path, words in tree:
        target = "::/" + path.rstrip("/")
        if path.endswith("/"):
            mtools("mmd", "-i", image, target)
        else:
            with open(content, "w") as f:
                f.write(path)
            mtools("mcopy", "-i", image, content, target)
        if words:
            mtools("mattrib", "-i", image, *words, target)


def rename_entries(image, renames):
    """Gives each directory entry whose 11-byte name is a key of `renames`
    the bytes of its value: names that mtools would store otherwise."""
    with open(image, "r+b") as f:
        data = bytearray(f.read())
        for old, new in renames.items():
            assert len(old) == len(new) == 11, (old, new)
            at = data.find(old)
            while at >= 0 and at % 32:
                at = data.find(old, at + 1)
            if at < 0:
                sys.exit("no directory entry %r in the image" % old)
            data[at:at + 11] = new
        f.seek(0)
        f.write(data)
