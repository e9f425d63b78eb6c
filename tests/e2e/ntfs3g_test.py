"""The host program on an NTFS image mounted with ntfs-3g (FUSE), as root.

The table of ntfs_cases.py runs on the mount; the read-only cases on a
read-only bind mount of it. Afterwards the image's words are read through
ntfs-3g and offline with ntfsinfo. A second image holds entries with DOS
names as Windows makes them: listed and found by those names, in the
index's order, and changed through them. System files of 0 and 1 byte,
which ntfs-3g shows as a FIFO and a socket, take the change listed. An ext4 image under fuse2fs shows that
another FUSE file system keeps user.DOSATTRIB. Exit 77 (skipped) only where
FUSE or mounting is not to be had; a missing ntfs-3g is a failure.
"""

import os
import shutil
import stat
import subprocess
import tempfile

from cases import SIGN_ON, line
from host_tree import MORVEX
import ntfs_cases
from ntfs_cases import CASES, MOUNT_NAME
from scratch import remove_tree  # noqa: E402
from verdict import case_failures, fail, fail_if_any, skip


def run_case(case, top, mount_name=MOUNT_NAME):
    folder = os.path.join(top, mount_name, case.folder)
    command = ntfs_cases.user_command(case.user) + [os.path.abspath(MORVEX)] + case.words
    p = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return p.stdout.decode("latin-1").rstrip("\n").split("\n"), p.returncode


def run_cases(cases, top):
    """The failures of `cases`, run one after another on the volume at `top`."""
    return case_failures(cases, {number: run_case(case, top) for number, case in enumerate(cases)})


def other_fuse(scratch):
    """The failures on a FUSE file system that is not NTFS: its entries
    keep the user.DOSATTRIB store."""
    image, mount_point = os.path.join(scratch, "ext4.img"), os.path.join(scratch, "fuse2fs")
    os.mkdir(mount_point)
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    subprocess.run(["mkfs.ext4", "-q", image], check=True)
    subprocess.run(["fuse2fs", image, mount_point, "-o", "fakeroot"], check=True)
    try:
        open(os.path.join(mount_point, "NOTES.TXT"), "w").close()
        got = run_case(ntfs_cases.Case("", ".", ["notes.txt", "+h"], None, 0), scratch,
                       "fuse2fs")
        try:
            stored = os.getxattr(os.path.join(mount_point, "NOTES.TXT"), "user.DOSATTRIB")
        except OSError:
            stored = None
    finally:
        ntfs_cases.unmount(mount_point)
    expected = ([SIGN_ON, line("", "notes.txt", "A..H.")], 0)
    failures = [] if got == expected else ["fuse2fs: morvex notes.txt +h gave %r" % (got,)]
    if stored != b"0x22":
        failures.append("fuse2fs: user.DOSATTRIB holds %r, expected b'0x22'" % stored)
    return failures


def dos_names(scratch):
    """The failures on the image whose entries carry DOS names."""
    image, top = os.path.join(scratch, "dos.img"), os.path.join(scratch, "dos")
    mount_point = os.path.join(top, MOUNT_NAME)
    os.makedirs(mount_point)
    ntfs_cases.make_dos_name_image(image, mount_point)
    ntfs_cases.mount_ntfs3g(image, mount_point)
    try:
        failures = run_cases(ntfs_cases.dos_name_cases(ntfs_cases.DOS_NAMES_NTFS3G), top)
    finally:
        ntfs_cases.unmount(mount_point)
    return failures + ntfs_cases.check_dos_name_image("ntfs-3g", image, mount_point)


def big_dos_name_dir(scratch):
    """The failures in a directory big enough that its DOS names are read on
    several threads: every hundredth entry carries one, the others none."""
    image, top = os.path.join(scratch, "big.img"), os.path.join(scratch, "big")
    mount_point = os.path.join(top, MOUNT_NAME)
    os.makedirs(mount_point)
    with ntfs_cases.new_image(image, mount_point, 32 << 20):
        for i in range(1200):
            path = os.path.join(mount_point, "Long name %04d.txt" % i)
            with open(path, "w") as f:
                f.write("x")
            if i % 100 == 7:
                os.setxattr(path, "system.ntfs_dos_name", b"LN%04d~1.TXT" % i)
        stored = ["ln%04d~1.txt" % i for i in range(7, 1200, 100)]
        cases = [
            ntfs_cases.Case("many: the stored names among the aliases", ".", ["ln*.*"],
                            [SIGN_ON] + [line("", n, "A....") for n in stored]
                            + ["%d files." % len(stored)], 0),
            ntfs_cases.Case("many: +h through one", ".", [stored[-1], "+h"],
                            [SIGN_ON, line("", stored[-1], "A..H.")], 0),
        ]
        failures = run_cases(cases, top)
        word = ntfs_cases.ntfs_word(os.path.join(mount_point, "Long name 1107.txt"))
        if word != 0x22:
            failures.append("many: Long name 1107.txt holds 0x%x, expected 0x22" % word)
    return failures


def kind_of(path):
    """The file type the volume shows at `path`. Where ntfs-3g changed it,
    the kernel's first look at the inode fails, and the next one sees it."""
    try:
        return stat.S_IFMT(os.lstat(path).st_mode)
    except OSError:
        return stat.S_IFMT(os.lstat(path).st_mode)


def tiny_system_files(scratch):
    """The failures where ntfs-3g shows a system file of 0 bytes as a FIFO
    and of 1 byte as a socket: +s is stored and listed, the volume shows the
    same inode as the other type afterwards, a listing right after it reads
    it, and -s makes it a file again. Then the same in a directory of
    many one-byte files, whose writes run ahead of the lines."""
    image, top = os.path.join(scratch, "tiny.img"), os.path.join(scratch, "tiny")
    mount_point = os.path.join(top, MOUNT_NAME)
    os.makedirs(mount_point)
    failures = []
    with ntfs_cases.new_image(image, mount_point, 32 << 20):
        sizes = {"ZERO.TXT": b"", "ONE.TXT": b"x", "TWO.TXT": b"xy"}
        for name, content in sizes.items():
            with open(os.path.join(mount_point, name), "wb") as f:
                f.write(content)
        os.mkdir(os.path.join(mount_point, "MANY"))
        many = ["F%04d.TXT" % i for i in range(2200)]
        for name in many:
            with open(os.path.join(mount_point, "MANY", name), "wb") as f:
                f.write(b"x")
        # The driver's own order, which is not quite that of the names.
        many = os.listdir(os.path.join(mount_point, "MANY"))
        Case = ntfs_cases.Case
        cases = [
            (Case("a system file of 0 bytes", ".", ["zero.txt", "+s"],
                  [SIGN_ON, line("", "zero.txt", "AS...")], 0), None),
            (Case("a system file of 1 byte", ".", ["one.txt", "+s"],
                  [SIGN_ON, line("", "one.txt", "AS...")], 0), None),
            (Case("listed right after", ".", ["*.txt"],
                  [SIGN_ON, line("", "one.txt", "AS..."), line("", "two.txt", "A...."),
                   line("", "zero.txt", "AS..."), "3 files."], 0),
             {"ZERO.TXT": (0x24, stat.S_IFIFO), "ONE.TXT": (0x24, stat.S_IFSOCK),
              "TWO.TXT": (0x20, stat.S_IFREG)}),
            (Case("system cleared: files again", ".", ["*.txt", "-s"],
                  [SIGN_ON, line("", "one.txt", "A...."), line("", "two.txt", "A...."),
                   line("", "zero.txt", "A...."), "3 files."], 0),
             {name: (0x20, stat.S_IFREG) for name in sizes}),
            (Case("many one-byte files", "MANY", ["*.txt", "+s"],
                  [SIGN_ON] + [line("", n.lower(), "AS...") for n in many] + ["2200 files."],
                  0), None),
            (Case("many: listed right after", "MANY", ["f*.txt"],
                  [SIGN_ON] + [line("", n.lower(), "AS...") for n in many] + ["2200 files."],
                  0), {"MANY/" + n: (0x24, stat.S_IFSOCK) for n in many}),
        ]
        for number, (case, after) in enumerate(cases):
            got = run_case(case, top)
            if got != (case.out, case.status):
                wrong = sorted(set(case.out) ^ set(got[0]))[:4]
                failures.append("tiny: case %d (%s): status %d, %d lines for %d; lines on "
                                "one side only: %r" % (number, case.name, got[1], len(got[0]),
                                                       len(case.out), wrong))
            for name, (word, kind) in sorted((after or {}).items()):
                path = os.path.join(mount_point, name)
                found = ntfs_cases.ntfs_word(path)
                found_kind = kind_of(path)
                if (found, found_kind) != (word, kind):
                    failures.append("tiny: after %s, %s holds 0x%x as type 0%o, expected 0x%x, 0%o"
                                    % (case.name, name, found, found_kind, word, kind))
                    break
    return failures


def modes_kept(scratch):
    """ntfs-3g keeps read-only out of the mode and its attribute write
    leaves the mode alone: under umask=022 each file stays 0755 through
    every change, and the program sets none."""
    image, mount_point = os.path.join(scratch, "modes.img"), os.path.join(scratch, "modes")
    os.mkdir(mount_point)
    ntfs_cases.blank_image(image, 8 << 20)
    steps = [("PLAIN.TXT", 0x20, ["+h", "+r", "-r", "-a"]), ("RONLY.TXT", 0x21, ["-r", "+s"])]
    failures = []
    ntfs_cases.mount_ntfs3g(image, mount_point, ["-o", "umask=022"])
    try:
        for name, word, changes in steps:
            path = os.path.join(mount_point, name)
            with open(path, "w") as f:
                f.write(name)
            os.setxattr(path, "system.ntfs_attrib", word.to_bytes(4, "little"))
            for change in ["(as made)"] + changes:
                if change != "(as made)":
                    got = run_case(ntfs_cases.Case("", ".", [name.lower(), change], None, 0),
                                   scratch, "modes")
                    if got[1] != 0:
                        failures.append("ntfs-3g modes: morvex %s %s gave %r" % (name, change, got))
                mode = stat.S_IMODE(os.stat(path).st_mode)
                if mode != 0o755:
                    failures.append("ntfs-3g modes: %s is 0%o after %s, expected 0755"
                                    % (name, mode, change))
    finally:
        ntfs_cases.unmount(mount_point)
    return failures


def main():
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
        skip("mounting ntfs-3g needs root and /dev/fuse")
    for tool in ("ntfs-3g", "mkntfs", "ntfsinfo", "setpriv", "fuse2fs"):
        if shutil.which(tool) is None:
            fail("%s is not installed (Debian: ntfs-3g, util-linux, fuse2fs)" % tool)
    scratch = tempfile.mkdtemp(prefix="morvex-ntfs3g-")
    os.chmod(scratch, 0o755)
    failures = []
    try:
        image = os.path.join(scratch, "ntfs.img")
        # The writable mount and its read-only view, each at MOUNT_NAME in a
        # folder of its own, so that ".." and the mount point read alike.
        tops = {False: os.path.join(scratch, "rw"), True: os.path.join(scratch, "ro")}
        for top in tops.values():
            os.makedirs(os.path.join(top, MOUNT_NAME))
        mount_point = os.path.join(tops[False], MOUNT_NAME)
        ntfs_cases.make_image(image, mount_point)
        try:
            ntfs_cases.mount_ntfs3g(image, mount_point)
        except RuntimeError as e:
            skip(str(e))
        view = os.path.join(tops[True], MOUNT_NAME)
        try:
            subprocess.run(["mount", "--bind", mount_point, view], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", view], check=True)
            results = {number: run_case(case, tops[case.read_only])
                       for number, case in enumerate(CASES)}
            failures += case_failures(CASES, results)
        finally:
            subprocess.run(["umount", view])
            ntfs_cases.unmount(mount_point)
        failures += ntfs_cases.compare_words(
            "ntfs-3g", ntfs_cases.words_through_ntfs3g(image, mount_point))
        failures += ntfs_cases.compare_words("ntfsinfo", ntfs_cases.words_through_ntfsinfo(image))
        failures += dos_names(scratch)
        failures += big_dos_name_dir(scratch)
        failures += tiny_system_files(scratch)
        failures += modes_kept(scratch)
        failures += other_fuse(scratch)
    finally:
        remove_tree(scratch)
    fail_if_any(failures)
    print("ok: %d cases on ntfs-3g and the DOS name cases; the images hold the words listed; "
          "fuse2fs keeps user.DOSATTRIB" % len(CASES))


if __name__ == "__main__":
    main()
