"""One table of NTFS cases, run on an image under ntfs-3g here and under the
kernel's ntfs3 in a VM: the image, the cases, and the NTFS attribute words
each entry must hold afterwards, read from outside the driver under test
(ntfs-3g's system.ntfs_attrib and ntfsinfo on the unmounted image).

The image is made with mkntfs and filled through ntfs-3g, which sets each
entry's word with system.ntfs_attrib; ntfs-3g must be installed.
"""

import contextlib
import os
import re
import subprocess
import time

from cases import SIGN_ON, line, refused
from content_tree import write_tree

MOUNT_NAME = "ntfs"  # the mount point's name, in a folder of its own

# Each entry with the NTFS word it is made with (0x20 archive, 0x100
# temporary, 0x2000 not indexed: bits a change must keep).
TREE = [
    ("AUTOEXEC.BAT", 0x20),
    ("CONFIG.SYS", 0x27),
    ("FOWNER.TXT", 0x20),
    ("GAMES/", 0x02),
    ("GAMES/DOOM.EXE", 0x20),
    ("KEEP.TXT", 0x2120),
    ("LOCKED.TXT", 0x20),
    ("OWNED.TXT", 0x20),
    ("PLAIN.TXT", 0x20),
    ("README", 0x00),
    ("RONLY.TXT", 0x21),
]

# The words afterwards, as ntfs-3g reads them (0 reads as 0x80, normal).
WORDS_AFTER = {
    "AUTOEXEC.BAT": 0x80,     # -a: no bit left
    "CONFIG.SYS": 0x27,
    "FOWNER.TXT": 0x22,       # +h by a caller with CAP_FOWNER
    "GAMES": 0x12,            # a directory: refused
    "GAMES/DOOM.EXE": 0x20,
    "KEEP.TXT": 0x2122,       # +h, temporary and not indexed kept
    "LOCKED.TXT": 0x20,       # refused on the read-only view
    "OWNED.TXT": 0x20,        # refused: not the owner
    "PLAIN.TXT": 0x21,        # +r
    "README": 0x06,           # +h +s
    "RONLY.TXT": 0x20,        # -r
}

NOBODY = "nobody"
FOWNER = "nobody+fowner"  # nobody, with CAP_FOWNER


class Case:
    """Run in `folder` (relative to the volume's root) as `user`, with
    `words`; `read_only` cases come last and run on a read-only view of the
    volume."""

    def __init__(self, name, folder, words, out, status, user="root", read_only=False):
        self.name = name
        self.folder = folder
        self.words = words
        self.out = out
        self.status = status
        self.user = user
        self.read_only = read_only


def root_listing(autoexec, fowner, keep, plain, readme, ronly):
    return [SIGN_ON, line("", ".", "AS.H.", True), line("", "..", ".....", True),
            line("", "autoexec.bat", autoexec), line("", "config.sys", "ASRH."),
            line("", "fowner.txt", fowner), line("", "games", "...H.", True),
            line("", "keep.txt", keep), line("", "locked.txt", "A...."),
            line("", "owned.txt", "A...."), line("", "plain.txt", plain),
            line("", "readme", readme), line("", "ronly.txt", ronly), "12 files."]


CASES = [
    Case("list: the words the image was made with", ".", ["*.*"],
         root_listing("A....", "A....", "A....", "A....", ".....", "A.R.."), 0),
    Case("+h +s on a word of no bits", ".", ["readme", "+h", "+s"],
         [SIGN_ON, line("", "readme", ".S.H.")], 0),
    Case("-a leaves no bit", ".", ["autoexec.bat", "-a"],
         [SIGN_ON, line("", "autoexec.bat", ".....")], 0),
    Case("+r", ".", ["plain.txt", "+r"], [SIGN_ON, line("", "plain.txt", "A.R..")], 0),
    Case("-r", ".", ["ronly.txt", "-r"], [SIGN_ON, line("", "ronly.txt", "A....")], 0),
    Case("+h keeps the other NTFS bits", ".", ["keep.txt", "+h"],
         [SIGN_ON, line("", "keep.txt", "A..H.")], 0),
    Case("a directory is listed", ".", ["games"], [SIGN_ON, line("", "games", "...H.", True)], 0),
    Case("a directory's change is refused", ".", ["games", "-h"],
         refused("games", "Is a directory"), 1),
    Case("inside a directory", ".", ["games\\*.*"],
         [SIGN_ON, line("games\\", ".", "...H.", True), line("games\\", "..", "AS.H.", True),
          line("games\\", "doom.exe", "A...."), "3 files."], 0),
    Case("the mount point: the volume's root directory", "..", [MOUNT_NAME],
         [SIGN_ON, line("", MOUNT_NAME, "AS.H.", True)], 0),
    Case("the volume's root directory cannot change", "..", [MOUNT_NAME, "+h"],
         refused(MOUNT_NAME, "Is a directory"), 1),
    Case("not the owner: listed", ".", ["owned.txt"], [SIGN_ON, line("", "owned.txt", "A....")],
         0, user=NOBODY),
    Case("not the owner: refused", ".", ["owned.txt", "+h"],
         refused("owned.txt", "Operation not permitted"), 1, user=NOBODY),
    Case("not the owner, with CAP_FOWNER", ".", ["fowner.txt", "+h"],
         [SIGN_ON, line("", "fowner.txt", "A..H.")], 0, user=FOWNER),
    Case("the changes read back", ".", ["*.*"],
         root_listing(".....", "A..H.", "A..H.", "A.R..", ".S.H.", "A...."), 0),
    Case("read-only: listed", ".", ["locked.txt"], [SIGN_ON, line("", "locked.txt", "A....")], 0,
         read_only=True),
    Case("read-only: refused", ".", ["locked.txt", "+h"],
         refused("locked.txt", "Read-only file system"), 1, read_only=True),
]


def user_command(user):
    """The setpriv words that run a command as `user`."""
    if user == "root":
        return []
    command = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    if user == FOWNER:
        command += ["--inh-caps=+fowner", "--ambient-caps=+fowner"]
    return command


def ntfs_word(path):
    """The NTFS word ntfs-3g reads for `path`."""
    return int.from_bytes(os.getxattr(path, "system.ntfs_attrib"), "little")


def mount_ntfs3g(image, mount_point, options=()):
    args = ["ntfs-3g"] + list(options) + [image, mount_point]
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), p.stdout.strip()))


def unmount(mount_point):
    # FUSE ends the daemon a moment after the unmount; ntfsinfo must wait.
    subprocess.run(["umount", mount_point], check=True)
    time.sleep(0.5)


def blank_image(image, size):
    """A fresh NTFS image of `size` bytes."""
    with open(image, "wb") as f:
        f.truncate(size)
    subprocess.run(["mkntfs", "-F", "-Q", image], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)


@contextlib.contextmanager
def new_image(image, mount_point, size):
    """A fresh NTFS image of `size` bytes, mounted with ntfs-3g at
    `mount_point` while the block runs, and unmounted again."""
    blank_image(image, size)
    mount_ntfs3g(image, mount_point)
    try:
        yield
    finally:
        unmount(mount_point)


def add_entries(mount_point, tree):
    """Makes each entry of `tree`, (path, NTFS word, DOS name or None), on
    the volume at `mount_point`: a directory where the path ends in '/', else
    a file holding its path; the word and the DOS name set through ntfs-3g."""
    for name, word, dos_name in tree:
        write_tree(mount_point, [name])
        path = os.path.join(mount_point, name.rstrip("/"))
        os.setxattr(path, "system.ntfs_attrib", word.to_bytes(4, "little"))
        if dos_name:
            os.setxattr(path, "system.ntfs_dos_name", dos_name.encode())


def make_image(image, mount_point):
    """A fresh NTFS image holding TREE, unmounted again."""
    with new_image(image, mount_point, 32 << 20):
        add_entries(mount_point, [(name, word, None) for name, word in TREE])


def words_through_ntfs3g(image, mount_point):
    """{entry: word} as ntfs-3g reads them from the image."""
    mount_ntfs3g(image, mount_point, ["-o", "ro"])
    try:
        return {name.rstrip("/"): ntfs_word(os.path.join(mount_point, name.rstrip("/")))
                for name, _ in TREE}
    finally:
        unmount(mount_point)


def words_through_ntfsinfo(image):
    """{entry: word} of each entry's standard information, read offline;
    a word of no bits is given as 0x80, as ntfs-3g reads it."""
    found = {}
    for name, _ in TREE:
        p = subprocess.run(["ntfsinfo", "-F", "/" + name.rstrip("/"), image],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        m = re.search(r"STANDARD_INFORMATION.*?File attributes:[^(]*\((0x[0-9a-fA-F]+)\)",
                      p.stdout, re.S)
        word = int(m.group(1), 16) if m else None
        if word is not None and name.endswith("/"):
            word |= 0x10  # kept in the index flag, not in the standard information
        found[name.rstrip("/")] = 0x80 if word == 0 else word
    return found


def extended_attribute_failures(what, image, holding=()):
    """The entries of TREE that hold NTFS extended attributes ($EA, where
    ntfs3 keeps WSL owner and mode data), read offline, other than those
    `holding`, and those of `holding` that hold none."""
    failures = []
    for name, _ in TREE:
        name = name.rstrip("/")
        p = subprocess.run(["ntfsinfo", "-F", "/" + name, image],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if p.returncode != 0:
            failures.append("%s: ntfsinfo cannot read %s:\n%s" % (what, name, p.stdout[-600:]))
        elif ("$EA" in p.stdout) != (name in holding):
            failures.append("%s: %s holds %s" % (
                what, name, "no extended attributes" if name in holding else
                "extended attributes:\n" + "\n".join(
                    l for l in p.stdout.splitlines() if "EA" in l)[:600]))
    return failures


def compare_words(what, found):
    """The failures of `found` against WORDS_AFTER."""
    return ["%s: %s holds %s, expected 0x%x" % (what, name, "none" if found.get(name) is None
                                                else "0x%x" % found[name], word)
            for name, word in sorted(WORDS_AFTER.items()) if found.get(name) != word]


# A second image whose entries carry DOS names as Windows makes them, set
# through ntfs-3g: (name, DOS name or None, NTFS word). "Program Data" has
# none, and its alias must pass by the PROGRA~1 that "Program Files" holds.
DOS_NAME_TREE = [
    ("Program Files/", "PROGRA~1", 0x00),
    ("Program Files/SETUP.EXE", None, 0x20),
    ("Program Data/", None, 0x00),
    ("Meeting notes.txt", "ME3F2A~1.TXT", 0x20),
    ("Zeta.txt", None, 0x20),
    ("alpha.txt", None, 0x20),
    ("_under.txt", None, 0x20),
    ("longfilename.txt", None, 0x20),
]

# The root's entries in the index's collation order (upper-cased UTF-16,
# so "_" after the letters), not in byte order.
DOS_NAME_ORDER = ["alpha.txt", "longfilename.txt", "Meeting notes.txt", "Program Data",
                  "Program Files", "Zeta.txt", "_under.txt"]

# The 8.3 name of each entry: ntfs-3g hands out the stored DOS names; ntfs3
# has none, so every long name takes an alias, numbered in byte order.
DOS_NAMES_NTFS3G = {"alpha.txt": "alpha.txt", "longfilename.txt": "longfi~1.txt",
                    "Meeting notes.txt": "me3f2a~1.txt", "Program Data": "progra~2",
                    "Program Files": "progra~1", "Zeta.txt": "zeta.txt",
                    "_under.txt": "_under.txt"}
DOS_NAMES_NTFS3 = dict(DOS_NAMES_NTFS3G, **{"Meeting notes.txt": "meetin~1.txt",
                                            "Program Data": "progra~1",
                                            "Program Files": "progra~2"})

# The words afterwards: each change made through an 8.3 name.
DOS_NAME_WORDS_AFTER = {
    "Meeting notes.txt": 0x22,        # +h
    "Program Files/SETUP.EXE": 0x21,  # +r
    "longfilename.txt": 0x24,         # +s
    "Zeta.txt": 0x20,
}


def dos_name_cases(names, order=DOS_NAME_ORDER):
    """The cases of the DOS name image where entry X lists as names[X], in
    `order`."""
    directories = {"Program Data", "Program Files"}
    marks = {"Meeting notes.txt": "A..H.", "longfilename.txt": "AS..."}

    def listing(after):
        return [SIGN_ON, line("", ".", "AS.H.", True), line("", "..", ".....", True)] + [
            line("", names[n], "....." if n in directories else
                 (marks.get(n, "A....") if after else "A...."), n in directories)
            for n in order] + ["%d files." % (len(order) + 2)]

    files, data = names["Program Files"], names["Program Data"]
    return [
        Case("DOS names: the index's order", ".", ["*.*"], listing(False), 0),
        Case("DOS names: a directory found by its 8.3 name", ".", [files.upper() + "\\*.*"],
             [SIGN_ON, line(files + "\\", ".", ".....", True),
              line(files + "\\", "..", "AS.H.", True), line(files + "\\", "setup.exe", "A...."),
              "3 files."], 0),
        Case("DOS names: the other directory by its 8.3 name", ".", [data.upper() + "\\*.*"],
             [SIGN_ON, line(data + "\\", ".", ".....", True),
              line(data + "\\", "..", "AS.H.", True), "2 files."], 0),
        Case("DOS names: +h through the 8.3 name", ".", [names["Meeting notes.txt"], "+h"],
             [SIGN_ON, line("", names["Meeting notes.txt"], "A..H.")], 0),
        Case("DOS names: +r inside the directory", ".", [files + "\\setup.exe", "+r"],
             [SIGN_ON, line(files + "\\", "setup.exe", "A.R..")], 0),
        Case("DOS names: +s through an alias", ".", [names["longfilename.txt"], "+s"],
             [SIGN_ON, line("", names["longfilename.txt"], "AS...")], 0),
        Case("DOS names: the changes read back", ".", ["*.*"], listing(True), 0),
    ]


def make_dos_name_image(image, mount_point):
    """A fresh NTFS image holding DOS_NAME_TREE, unmounted again."""
    with new_image(image, mount_point, 8 << 20):
        add_entries(mount_point, [(name, word, dos_name)
                                  for name, dos_name, word in DOS_NAME_TREE])


def check_dos_name_image(what, image, mount_point):
    """The failures of the DOS name image against its words afterwards, its
    DOS names (which no change may take away) and its order, read through
    ntfs-3g."""
    failures = []
    mount_ntfs3g(image, mount_point, ["-o", "ro"])
    try:
        order = os.listdir(mount_point)
        if order != DOS_NAME_ORDER:
            failures.append("%s: ntfs-3g lists %r, expected %r" % (what, order, DOS_NAME_ORDER))
        for name, dos_name, word in DOS_NAME_TREE:
            path = os.path.join(mount_point, name.rstrip("/"))
            # ntfs-3g reads a file of no bits as 0x80, a directory as 0x10.
            expected = DOS_NAME_WORDS_AFTER.get(name.rstrip("/"), word)
            expected = expected | 0x10 if name.endswith("/") else expected or 0x80
            found = ntfs_word(path)
            if name.endswith("/"):
                # ntfs3 writes its own directory flag into the word of a
                # directory whose entries changed.
                found &= ~0x10000000
            if found != expected:
                failures.append("%s: %s holds 0x%x, expected 0x%x" % (what, name, found, expected))
            try:
                stored = os.getxattr(path, "system.ntfs_dos_name").decode()
            except OSError:
                stored = None
            if stored != dos_name:
                failures.append("%s: %s has the DOS name %r, expected %r"
                                % (what, name, stored, dos_name))
    finally:
        unmount(mount_point)
    return failures
