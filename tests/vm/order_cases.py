"""The order and the names a volume of its own lists in, on the kernel's
drivers: an exFAT directory whose entries do not stand in byte order,
checked against the directory order read from the image itself, and the
NTFS image of DOS names (ntfs_cases.py) under ntfs3, which hands out no DOS
names, so that every long name there takes an alias."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import exfat_image  # noqa: E402
import ntfs_cases  # noqa: E402
from cases import SIGN_ON, line  # noqa: E402

# Written in this order, which is the directory's: not byte order, nor any
# order of letter case.
EXFAT_ORDER_TREE = [
    ("zeta.txt", 0x20),
    ("Alpha.txt", 0x20),
    ("Long file name.text", 0x20),
    ("beta", 0x20),
    ("SUB/", 0x00),
    ("Long file number.text", 0x20),
]

# exFAT keeps no short names: the alias rule, numbered in byte order.
EXFAT_ORDER_NAMES = {"zeta.txt": "zeta.txt", "Alpha.txt": "alpha.txt",
                     "Long file name.text": "longfi~1.tex", "beta": "beta", "SUB": "sub",
                     "Long file number.text": "longfi~2.tex"}
EXFAT_ORDER_AFTER = {"Long file number.text": 0x22}  # +h through its alias


def exfat_order_cases(image):
    """The cases of the order image, its entries expected in the order they
    stand in its root directory."""
    volume = exfat_image.Volume(image)
    on_disk = [name for name, *_ in volume.entries(volume.chain(volume.root))]

    def listing(changed):
        out = [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True)]
        for name in on_disk:
            directory = name == "SUB"
            marks = "....." if directory else "A..H." if changed and name in \
                EXFAT_ORDER_AFTER else "A...."
            out.append(line("", EXFAT_ORDER_NAMES[name], marks, directory))
        return out + ["%d files." % (len(on_disk) + 2)]

    return [
        ntfs_cases.Case("exFAT: the directory's order", ".", ["*.*"], listing(False), 0),
        ntfs_cases.Case("exFAT: +h through an alias", ".", ["longfi~2.tex", "+h"],
                        [SIGN_ON, line("", "longfi~2.tex", "A..H.")], 0),
        ntfs_cases.Case("exFAT: the change read back", ".", ["*.*"], listing(True), 0),
    ]


def exfat_order_failures(image):
    """The failures of the order image's fields afterwards."""
    found = exfat_image.attributes(image)
    failures = []
    for name, field in EXFAT_ORDER_TREE:
        name = name.rstrip("/")
        expected = EXFAT_ORDER_AFTER.get(name, field) | (0x10 if name == "SUB" else 0)
        if found.get(name) != expected:
            failures.append("exFAT order image: %s holds %r, expected 0x%x"
                            % (name, found.get(name), expected))
    return failures


NTFS3_DOS_NAME_CASES = ntfs_cases.dos_name_cases(ntfs_cases.DOS_NAMES_NTFS3)
