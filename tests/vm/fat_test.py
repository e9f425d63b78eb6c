"""The host program on a real Linux FAT driver, in a kernel booted under qemu.

This machine's kernel may have no vfat, so the test boots one: Debian's
linux-image-amd64 (a kernel under /boot with fat and vfat modules) in
qemu-system-x86_64 under software emulation, with an initramfs of
busybox-static, the modules, and the host program with the libraries it
needs. A FAT image made with mtools is the first disk; the init script mounts
it, runs the case table, writes every case's output and status to the second
disk and powers off. Outside, the output is compared line for line, and the
image is read back with mtools (and one raw byte) to prove that the bytes on
disk changed exactly as listed.

Exit 77 (skipped) only when qemu-system-x86_64 or a kernel with the fat
modules is missing; every other missing piece is a failure.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dos"))
from cases import ROWS, SIGN_ON, line, refused  # noqa: E402
import fat_image  # noqa: E402
from fat_guest import MORVEX, RACE_SHIM, Case, boot, build_initramfs, kernel_with  # noqa: E402
from guest import RACE_SHIM_BUILT, parse_results  # noqa: E402
from mtools import mtools  # noqa: E402
from scratch import remove_tree  # noqa: E402
from verdict import case_failures, fail, fail_if_any  # noqa: E402

# Standard error comes first: the listing waits in the program's buffer.
NO_OWN_NAME = "morvex: bothtw~1.txt: No name on the volume reaches it alone"


# The image: each entry with the mattrib words that give its attribute byte
# (mcopy and mmd give A to files, nothing to directories).
TREE = [
    ("AUTOEXEC.BAT", []),
    ("CONFIG.SYS", ["+r", "+h", "+s"]),
    ("README", ["-a"]),
    ("Meeting notes.txt", []),
    ("PLAIN.TXT", []),
    ("GAMES/", ["+h"]),
    ("GAMES/DOOM.EXE", []),
    ("LOCKED.TXT", []),
    ("OWNED.TXT", []),
    ("ODD.TXT", []),  # its byte is made 0x60 below: A and the unused 0x40
    # Long names that another entry holds as its short name (patched below).
    ("CLASH/", []),
    ("CLASH/Long one.txt", ["+h"]),
    ("CLASH/Long two.txt", []),
    ("CLASH/Both one.txt", []),
    ("CLASH/Both two.txt", []),
    ("CLASH/Both six.txt", []),
]

# (short name on the volume, the long name its one long-name record is made
# to hold): LONGTW~1.TXT's long name is LONGON~1.TXT's short name, so only its
# short name reaches it alone; BOTHTW~1.TXT's long name and short name are
# each another entry's, so no name reaches it alone.
LONG_NAME_PATCHES = [
    (b"LONGTW~1TXT", "lONGON~1.TXT"),
    (b"BOTHTW~1TXT", "bOTHON~1.TXT"),
    (b"BOTHSI~1TXT", "bOTHTW~1.TXT"),
]
ODD_ENTRY = b"ODD     TXT"
ODD_BYTE = 0x60

# The attribute letters mattrib shows after the whole run (A, S, H, R).
EXPECTED_ATTRIBUTES = {
    "AUTOEXEC.BAT": "R",     # -a, then +r on the quiet mount
    "CONFIG.SYS": "ASHR",    # untouched
    "Meeting notes.txt": "A",
    "PLAIN.TXT": "AR",       # +r
    "GAMES": "H",            # a directory: refused
    "GAMES/DOOM.EXE": "A",
    "LOCKED.TXT": "A",       # refused on the read-only remount
    "OWNED.TXT": "A",        # refused: not the owner
    "ODD.TXT": "AH",         # +h
    "CLASH/lONGON~1.TXT": "AS",  # +s through its short name, LONGTW~1.TXT
    "README": "AS",          # then +a and -h on the msdos `dots` mount
}
ODD_BYTE_AFTER = 0x22  # SET keeps neither 0x40 nor 0x80

# The volume's root: its entries in the order they were made, no "." or "..".
ROOT_LISTING = [
    SIGN_ON,
    line("", "autoexec.bat", "A...."),
    line("", "config.sys", "ASRH."),
    line("", "readme", "....."),
    line("", "meetin~1.txt", "A...."),
    line("", "plain.txt", "A...."),
    line("", "games", "...H.", True),
    line("", "locked.txt", "A...."),
    line("", "owned.txt", "A...."),
    line("", "odd.txt", "A...."),
    line("", "clash", ".....", True),
    line("", "rows", ".....", True),
    "11 files.",
]


CASES = [
    Case("list: the bytes mtools stored, through the driver", "/fat", ["*.*"], ROOT_LISTING, 0),
    Case("+h +s", "/fat", ["readme", "+h", "+s"], [SIGN_ON, line("", "readme", ".S.H.")], 0),
    Case("-a", "/fat", ["autoexec.bat", "-a"], [SIGN_ON, line("", "autoexec.bat", ".....")], 0),
    Case("+r", "/fat", ["plain.txt", "+r"], [SIGN_ON, line("", "plain.txt", "A.R..")], 0),
    Case("the driver drops the unused bit 0x40", "/fat", ["odd.txt", "+h"],
         [SIGN_ON, line("", "odd.txt", "A..H.")], 0),
    Case("a change read back", "/fat", ["*.*"],
         [SIGN_ON, line("", "autoexec.bat", "....."), line("", "config.sys", "ASRH."),
          line("", "readme", ".S.H."), line("", "meetin~1.txt", "A...."),
          line("", "plain.txt", "A.R.."), line("", "games", "...H.", True),
          line("", "locked.txt", "A...."), line("", "owned.txt", "A...."),
          line("", "odd.txt", "A..H."), line("", "clash", ".....", True),
          line("", "rows", ".....", True), "11 files."], 0),
    # The driver's attribute ioctl sets the mode from the mount's mask and
    # read-only, as a read of the inode does: 0755 under the guest's umask.
    Case("the modes after the changes are the mount's", "/fat", ["plain.txt"],
         [SIGN_ON, line("", "plain.txt", "A.R.."), "755 AUTOEXEC.BAT", "555 PLAIN.TXT",
          "755 README", "755 ODD.TXT"], 0,
         check="stat -c '%a %n' AUTOEXEC.BAT PLAIN.TXT README ODD.TXT"),
    Case("a directory is listed", "/fat", ["games"], [SIGN_ON, line("", "games", "...H.", True)], 0),
    Case("a directory's change is refused", "/fat", ["games", "-h"],
         refused("games", "Is a directory"), 1),
    Case("inside a directory", "/fat", ["games\\*.*"],
         [SIGN_ON, line("games\\", ".", "...H.", True), line("games\\", "..", ".....", True),
          line("games\\", "doom.exe", "A...."), "3 files."], 0),
    Case("the mount point: the volume's root directory", "/", ["fat"],
         [SIGN_ON, line("", "fat", ".....", True)], 0),
    Case("the volume's root directory cannot change", "/", ["fat", "+h"],
         refused("fat", "Is a directory"), 1),
    Case("not the owner: listed", "/fat", ["owned.txt"], [SIGN_ON, line("", "owned.txt", "A....")],
         0, user="nobody"),
    Case("not the owner: refused", "/fat", ["owned.txt", "+h"],
         refused("owned.txt", "Operation not permitted"), 1, user="nobody"),
    # `quiet` lets the driver's own check pass whoever asks.
    Case("quiet: not the owner, +h refused", "/fat", ["owned.txt", "+h"],
         refused("owned.txt", "Operation not permitted"), 1,
         user="nobody", before="umount /fat && mount -t vfat -o quiet /dev/vda /fat"),
    Case("quiet: not the owner, +r refused", "/fat", ["games\\doom.exe", "+r"],
         refused("games\\doom.exe", "Operation not permitted"), 1,
         user="nobody"),
    Case("quiet: the owner's +r is stored", "/fat", ["autoexec.bat", "+r"],
         [SIGN_ON, line("", "autoexec.bat", "..R..")], 0),
    Case("a long name that is another's short name", "/fat/clash", ["*.*"],
         [NO_OWN_NAME, SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
          line("", "longon~1.txt", "A..H."), line("", "longtw~1.txt", "A...."),
          line("", "bothon~1.txt", "A...."), line("", "bothtw~1.txt", "ASRHV", True),
          line("", "bothsi~1.txt", "A...."), "7 files."], 0),
    Case("the entry its short name names is changed", "/fat/clash", ["longtw~1.txt", "+s"],
         [SIGN_ON, line("", "longtw~1.txt", "AS...")], 0),
    Case("no name reaches it alone: never written", "/fat/clash", ["bothtw~1.txt", "+s"],
         [NO_OWN_NAME, SIGN_ON, line("", "bothtw~1.txt", "ASRHV", True)], 0),
    Case("read-only remount: listed", "/fat", ["locked.txt"],
         [SIGN_ON, line("", "locked.txt", "A....")], 0, remount_ro=True),
    Case("read-only remount: refused", "/fat", ["locked.txt", "+h"],
         refused("locked.txt", "Read-only file system"), 1),
]


# Writes racing another process, on a tmpfs of the 6.1 kernel, which has
# neither fchmodat2 nor user extended attributes: the race shim moves NEW onto
# A.TXT at the program's first write, and the newcomer must stay as it was.


def race_case(name, make_newcomer, newcomer_after, reason):
    folder = "/race/" + name.split()[-1]
    return Case(
        "race: %s moved onto the name at the first write" % name, folder, ["*.txt", "+r"],
        ["morvex: a.txt: " + reason, SIGN_ON, line("", "b.txt", "A.R.."), newcomer_after,
         "444 regular empty file"], 0,
        before="mkdir -p %s && cd %s && touch A.TXT B.TXT && %s" % (folder, folder, make_newcomer),
        # A sanitized build must let the shim load before its runtime.
        env={"LD_PRELOAD": RACE_SHIM, "MORVEX_RACE_FROM": folder + "/NEW",
             "MORVEX_RACE_TO": folder + "/A.TXT", "ASAN_OPTIONS": "verify_asan_link_order=0"},
        check="stat -c '%%a %%F' %s/A.TXT %s/B.TXT" % (folder, folder))


# msdos mounted with `dots` shows hidden entries with a dot before their
# names and finds them only so: the volume's own names and order all the same.
DOTS_MOUNT = "cd / && umount /fat && mount -t msdos -o dots /dev/vda /fat"
DOTS_CASES = [
    Case("msdos with dots: the root", "/fat", ["*.*"],
         [SIGN_ON, line("", "autoexec.bat", "..R.."), line("", "config.sys", "ASRH."),
          line("", "readme", ".S.H."), line("", "meetin~1.txt", "A...."),
          line("", "plain.txt", "A.R.."), line("", "games", "...H.", True),
          line("", "locked.txt", "A...."), line("", "owned.txt", "A...."),
          line("", "odd.txt", "A..H."), line("", "clash", ".....", True),
          line("", "rows", ".....", True), "11 files."], 0, before=DOTS_MOUNT),
    Case("msdos with dots: a hidden entry changed", "/fat", ["readme", "+a"],
         [SIGN_ON, line("", "readme", "AS.H.")], 0),
    Case("msdos with dots: hidden cleared, which renames it there", "/fat", ["readme", "-h"],
         [SIGN_ON, line("", "readme", "AS...")], 0),
    Case("msdos with dots: found by its new name", "/fat", ["readme"],
         [SIGN_ON, line("", "readme", "AS...")], 0),
    Case("msdos with dots: inside a hidden directory", "/fat", ["games\\*.*"],
         [SIGN_ON, line("games\\", ".", "...H.", True), line("games\\", "..", ".....", True),
          line("games\\", "doom.exe", "A...."), "3 files."], 0),
]


RACE_CASES = [
    race_case("a 0600 file", "touch NEW && chmod 600 NEW", "600 regular empty file",
              "No such file or directory"),
    race_case("a directory", "mkdir NEW && chmod 755 NEW", "755 directory", "Is a directory"),
    Case("read-only cleared through the descriptor", "/race/file", ["b.txt", "-r"],
         [SIGN_ON, line("", "b.txt", "A...."), "644 regular empty file"], 0,
         check="stat -c '%a %F' B.TXT"),
]


def rows_as_cases():
    """The shared rows, each in a folder of its own under ROWS/."""
    tree, cases = [("ROWS/", [])], []
    for number, row in enumerate(r for r in ROWS if "host" in r.hosts):
        folder = "ROWS/R%02d" % number
        tree.append((folder + "/", []))
        for entry in row.tree:
            name, _, letters = entry.partition(":")
            tree.append((folder + "/" + name, ["+" + c for c in letters.lower()]))
        cases.append(Case("shared row: " + row.name, "/fat/" + folder, row.words, row.out,
                          row.status))
    return tree, cases


def build_image(image, tree, scratch):
    fat_image.make_image(image, tree, scratch, "MORVEXFAT")
    # mattrib knows only R, H, S and A: set ODD.TXT's byte in its root entry.
    with open(image, "r+b") as f:
        data = f.read()
        at = data.find(ODD_ENTRY, 19 * 512, 33 * 512)  # the 1.44 MB root directory
        if at < 0 or at % 32:
            fail("no root entry for ODD.TXT in the image")
        f.seek(at + 11)
        f.write(bytes([ODD_BYTE]))
    patch_long_names(image, LONG_NAME_PATCHES)


def lfn_slot_chars(slot):
    """Where the 13 UTF-16 characters of a long-name record stand."""
    return [slot + o for o in list(range(1, 11, 2)) + list(range(14, 26, 2)) + [28, 30]]


def patch_long_names(image, patches):
    """Gives each entry of `patches` (short name, long name) the long name,
    of the same length as its own, in its one long-name record; the record's
    checksum, of the short name, stays right."""
    with open(image, "r+b") as f:
        data = bytearray(f.read())
        for short_name, long_name in patches:
            at = data.find(short_name)
            while at >= 0 and at % 32:
                at = data.find(short_name, at + 1)
            slot = at - 32
            if at < 0 or data[slot + 11] != 0x0F or data[slot] != 0x41:
                fail("no entry %r with one long-name record in the image" % short_name)
            places = lfn_slot_chars(slot)
            old = "".join(chr(data[p] | data[p + 1] << 8) for p in places).split("\0")[0]
            if len(old) != len(long_name):
                fail("%r: the long name %r is not as long as %r" % (short_name, long_name, old))
            for place, char in zip(places, long_name):
                data[place:place + 2] = ord(char).to_bytes(2, "little")
        f.seek(0)
        f.write(data)


def fsck_verdict(image):
    """fsck.vfat's complaints about the image, read only; empty when clean."""
    p = subprocess.run(["fsck.vfat", "-n", image], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    return "" if p.returncode == 0 else p.stdout


def odd_byte(image):
    with open(image, "rb") as f:
        data = f.read()
    at = data.find(ODD_ENTRY, 19 * 512, 33 * 512)
    return data[at + 11]


def attributes_on_image(image):
    """{path: the letters mattrib shows} for every entry on the image."""
    found = {}
    for text_line in mtools("mattrib", "-i", image, "-/", "::/").splitlines():
        m = re.fullmatch(r"(.{10}) *::/(.*)", text_line)
        if m:
            found[m.group(2)] = "".join(sorted(m.group(1).replace(" ", ""), key="ASHR".index))
    return found


def main():
    kernel, modules = kernel_with()
    if not os.access(MORVEX, os.X_OK):
        fail("no host program at %s" % MORVEX)
    if not os.access(RACE_SHIM_BUILT, os.R_OK):
        fail("no race shim at %s" % RACE_SHIM_BUILT)
    if shutil.which("fsck.vfat") is None:
        fail("fsck.vfat is not installed (Debian: dosfstools)")

    row_tree, row_cases = rows_as_cases()
    cases = CASES + row_cases + RACE_CASES + DOTS_CASES
    scratch = tempfile.mkdtemp(prefix="morvex-vm-")
    try:
        image = os.path.join(scratch, "fat.img")
        build_image(image, TREE + row_tree, scratch)
        verdict = fsck_verdict(image)
        if verdict:
            fail("the image as made is not clean:\n" + verdict)
        entries_before = mtools("mdir", "-i", image, "-a", "-b", "-/", "::/")
        attributes_before = attributes_on_image(image)
        initramfs = os.path.join(scratch, "initramfs.cpio")
        build_initramfs(initramfs, os.path.join(scratch, "root"), modules, cases)
        results, stray = parse_results(boot(kernel, initramfs, image, scratch))

        failures = ["inside the VM: " + s for s in stray]
        failures += case_failures(cases, results)

        # The bytes on disk: changed exactly as listed, and nothing else.
        expected = dict(attributes_before, **EXPECTED_ATTRIBUTES)
        after = attributes_on_image(image)
        for path in sorted(set(expected) | set(after)):
            if expected.get(path) != after.get(path):
                failures.append("image: %s has %r, expected %r"
                                % (path, after.get(path), expected.get(path)))
        if odd_byte(image) != ODD_BYTE_AFTER:
            failures.append("image: ODD.TXT's byte is 0x%02x, expected 0x%02x"
                            % (odd_byte(image), ODD_BYTE_AFTER))
        if mtools("mdir", "-i", image, "-a", "-b", "-/", "::/") != entries_before:
            failures.append("image: the entries differ from those made")
        verdict = fsck_verdict(image)
        if verdict:
            failures.append("image: not clean after the run:\n" + verdict)
    finally:
        remove_tree(scratch)

    fail_if_any(failures)
    print("ok: %d cases on a real FAT driver; the image holds the bytes listed" % len(cases))


if __name__ == "__main__":
    main()
