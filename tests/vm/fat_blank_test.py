"""Short names with a blank inside, on Linux's vfat and msdos drivers in qemu.

The search hands out a name cut at its first blank, and the cut name is
another entry's name: AB beside "AB CD.TXT" (a directory entry renamed on
the image, as a DOS program may leave it), FILE beside "FILE NUM.TXT" (which
the msdos driver makes of "file number 0.txt"). Each such entry's line shows
its own attributes, a change drops it, and nothing reaches the file of the
cut name through it: the image is read back with mtools afterwards.

Exit 77 (skipped) when qemu-system-x86_64 or a kernel with the fat modules is
missing.
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
import fat_image  # noqa: E402
import fat_guest  # noqa: E402
import guest  # noqa: E402
from cases import SIGN_ON, line  # noqa: E402
from fat_guest import Case  # noqa: E402
from scratch import remove_tree  # noqa: E402
from verdict import case_failures, fail, fail_if_any  # noqa: E402


def cut_reason(host_name, cut="ab"):
    """The reason standard error gives, first, for the entry a cut name stands for."""
    return ("morvex: %s ('%s'): Its name holds a blank: the name cut there is never written"
            % (cut, host_name))


# BLANK holds enough entries for a change to be made ahead on a pool of
# threads; MADE is read and written one entry after another.
FILLERS = ["BLANK/F%03d" % i for i in range(100)]
TREE = [("BLANK/", []), ("BLANK/AB", ["+r"]), ("BLANK/ABXCD.TXT", ["+h"])] + \
    [(name, []) for name in FILLERS] + [("MADE/", []), ("MADE/FILE", ["+r"])]
# The 11 bytes of a directory entry's name, and what they become.
RENAMES = {b"ABXCD   TXT": b"AB CD   TXT"}

MSDOS_MOUNT = "cd / && umount /fat && mount -t msdos /dev/vda /fat"
MAKE_LONG_NAME = "touch '/fat/MADE/file number 0.txt'"

CASES = [
    Case("vfat: each line shows its own entry's attributes", "/fat/BLANK", ["AB*.*"],
         [SIGN_ON, line("", "ab", "A.R.."), line("", "ab", "A..H."), "2 files."], 0),
    Case("vfat: a change writes AB once and drops the cut name", "/fat/BLANK", ["AB*.*", "+s"],
         [cut_reason("AB CD.TXT"), SIGN_ON, line("", "ab", "ASR..")], 0),
    Case("msdos: each line shows its own entry's attributes", "/fat/BLANK", ["AB*.*"],
         [SIGN_ON, line("", "ab", "ASR.."), line("", "ab", "A..H."), "2 files."], 0,
         before=MSDOS_MOUNT),
    Case("msdos: a change writes AB once and drops the cut name", "/fat/BLANK",
         ["AB*.*", "-s"], [cut_reason("ab cd.txt"), SIGN_ON, line("", "ab", "A.R..")], 0),
    Case("msdos: a long name made with a blank in its short name", "/fat/MADE", ["FILE*.*"],
         [SIGN_ON, line("", "file", "A.R.."), line("", "file", "A...."), "2 files."], 0,
         before=MAKE_LONG_NAME),
    Case("msdos: a change of both writes FILE only", "/fat/MADE", ["FILE*.*", "+h"],
         [cut_reason("file num.txt", "file"), SIGN_ON, line("", "file", "A.RH.")], 0),
]

# Every attribute byte on the image afterwards, read from the directory
# entries (mattrib, too, cuts a name at its blank): the entries with a blank
# are as made.
R, H, D, A = 0x01, 0x02, 0x10, 0x20
EXPECTED_BYTES = {
    "<label>": 0x08,
    "BLANK": D,
    "BLANK/AB": A | R,
    "BLANK/AB CD.TXT": A | H,
    "MADE": D,
    "MADE/FILE": A | H | R,
    "MADE/FILE NUM.TXT": A,
}
EXPECTED_BYTES.update({name: A for name in FILLERS})


def build_image(image, scratch):
    fat_image.make_image(image, TREE, scratch, "BLANKS")
    fat_image.rename_entries(image, RENAMES)


def main():
    kernel, modules = fat_guest.kernel_with(fat_guest.MODULES + ["msdos"])
    if not os.access(fat_guest.MORVEX, os.X_OK):
        fail("no host program at %s" % fat_guest.MORVEX)

    scratch = tempfile.mkdtemp(prefix="morvex-vm-blank-")
    try:
        image = os.path.join(scratch, "fat.img")
        build_image(image, scratch)
        initramfs = os.path.join(scratch, "initramfs.cpio")
        fat_guest.build_initramfs(initramfs, os.path.join(scratch, "root"), modules, CASES)
        results, stray = guest.parse_results(fat_guest.boot(kernel, initramfs, image, scratch))

        failures = ["inside the VM: " + s for s in stray]
        failures += case_failures(CASES, results)
        after = fat_image.attribute_bytes(image)
        if after != EXPECTED_BYTES:
            failures.append("image: %r, expected %r" % (after, EXPECTED_BYTES))
    finally:
        remove_tree(scratch)

    fail_if_any(failures)
    print("ok: %d cases; no write reached an entry through a cut name" % len(CASES))


if __name__ == "__main__":
    main()
