"""The host program on the kernel's ntfs3 and exFAT drivers, in Debian's
bookworm-backports kernel (6.12) booted under qemu: one boot runs the NTFS
table of ntfs_cases.py on an ntfs3 mount and the exFAT table below on an
exFAT mount, each ending on a read-only remount; then the order and names
of order_cases.py on two more volumes, one of each; then the modes of
ntfs3_mode_cases.py on three more NTFS volumes, one a mount's options.

The NTFS image is made and read back with ntfs-3g and ntfsinfo here; the
exFAT image is written and read back from its on-disk layout
(exfat_image.py) and checked with fsck.exfat. Exit 77 (skipped) only when
qemu or the kernel package cannot be had.
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import exfat_image  # noqa: E402
import guest  # noqa: E402
from guest import modules_in_load_order, parse_results  # noqa: E402
import ntfs_cases  # noqa: E402
import ntfs3_mode_cases  # noqa: E402
import order_cases  # noqa: E402
from cases import SIGN_ON, line, refused  # noqa: E402
from scratch import remove_tree  # noqa: E402
from verdict import case_failures, fail, fail_if_any, skip  # noqa: E402

MODULES = ["virtio_pci", "virtio_blk", "nls_utf8", "ntfs3", "exfat"]

NOBODY, FOWNER = ntfs_cases.NOBODY, ntfs_cases.FOWNER

# exFAT: each entry with the attribute field it is made with.
EXFAT_TREE = [
    ("AUTOEXEC.BAT", 0x20),
    ("CONFIG.SYS", 0x27),
    ("FOWNER.TXT", 0x20),
    ("GAMES/", 0x02),
    ("GAMES/DOOM.EXE", 0x20),
    ("LOCKED.TXT", 0x20),
    ("OWNED.TXT", 0x20),
    ("PLAIN.TXT", 0x20),
    ("README", 0x00),
    ("S1.TXT", 0x24),
    ("SYSTEM.TXT", 0x20),
]

EXFAT_AFTER = {
    "AUTOEXEC.BAT": 0x00,    # -a
    "CONFIG.SYS": 0x27,
    "FOWNER.TXT": 0x22,      # +h with CAP_FOWNER
    "GAMES": 0x12,           # a directory: refused
    "GAMES/DOOM.EXE": 0x20,
    "LOCKED.TXT": 0x20,      # refused on the read-only remount
    "OWNED.TXT": 0x20,       # refused: not the owner
    "PLAIN.TXT": 0x21,       # +r
    "README": 0x06,          # +h +s
    "S1.TXT": 0x24,          # any change of a system file needs CAP_LINUX_IMMUTABLE
    "SYSTEM.TXT": 0x20,      # +s needs CAP_LINUX_IMMUTABLE as well
}


def exfat_root(autoexec, fowner, plain, readme):
    return [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
            line("", "autoexec.bat", autoexec), line("", "config.sys", "ASRH."),
            line("", "fowner.txt", fowner), line("", "games", "...H.", True),
            line("", "locked.txt", "A...."), line("", "owned.txt", "A...."),
            line("", "plain.txt", plain), line("", "readme", readme),
            line("", "s1.txt", "AS..."), line("", "system.txt", "A...."), "12 files."]


Case = ntfs_cases.Case
EXFAT_CASES = [
    Case("list: the fields the image was made with", ".", ["*.*"],
         exfat_root("A....", "A....", "A....", "....."), 0),
    Case("+h +s", ".", ["readme", "+h", "+s"], [SIGN_ON, line("", "readme", ".S.H.")], 0),
    Case("-a", ".", ["autoexec.bat", "-a"], [SIGN_ON, line("", "autoexec.bat", ".....")], 0),
    Case("+r", ".", ["plain.txt", "+r"], [SIGN_ON, line("", "plain.txt", "A.R..")], 0),
    Case("a directory's change is refused", ".", ["games", "-h"],
         refused("games", "Is a directory"), 1),
    Case("inside a directory", ".", ["games\\*.*"],
         [SIGN_ON, line("games\\", ".", "...H.", True), line("games\\", "..", ".....", True),
          line("games\\", "doom.exe", "A...."), "3 files."], 0),
    Case("the volume's root directory", "..", ["exfat"],
         [SIGN_ON, line("", "exfat", ".....", True)], 0),
    Case("the volume's root directory cannot change", "..", ["exfat", "+h"],
         refused("exfat", "Is a directory"), 1),
    Case("not the owner: refused", ".", ["owned.txt", "+h"],
         refused("owned.txt", "Operation not permitted"), 1, user=NOBODY),
    Case("not the owner, with CAP_FOWNER: +h", ".", ["fowner.txt", "+h"],
         [SIGN_ON, line("", "fowner.txt", "A..H.")], 0, user=FOWNER),
    Case("system needs CAP_LINUX_IMMUTABLE", ".", ["system.txt", "+s"],
         refused("system.txt", "Operation not permitted"), 1, user=FOWNER),
    Case("so does any change of a system file", ".", ["s1.txt", "+h"],
         refused("s1.txt", "Operation not permitted"), 1, user=FOWNER),
    Case("the changes read back", ".", ["*.*"],
         exfat_root(".....", "A..H.", "A.R..", ".S.H."), 0),
    Case("read-only: listed", ".", ["locked.txt"], [SIGN_ON, line("", "locked.txt", "A....")], 0,
         read_only=True),
    Case("read-only: refused", ".", ["locked.txt", "+h"],
         refused("locked.txt", "Read-only file system"), 1, read_only=True),
]


class ModeCheck:
    """The modes of `names` (in `folder`) after the cases before it, as
    stat shows them (`form`, stat's format after the name); with `options`,
    on the volume mounted again read-only with those options."""

    def __init__(self, name, folder, modes, form="%a", options=None):
        self.name = name
        self.folder = folder
        self.modes = modes
        self.form = form
        self.options = options
        self.words = ["stat"] + sorted(modes)
        self.out = ["%s %s" % (n, modes[n]) for n in sorted(modes)]
        self.status = 0
        self.read_only = True  # last, as it reads only

    def line(self, number, mount_point, kind, disk):
        remount = ""
        if self.options:
            remount = ("(cd / && umount %s && mount -t %s -o ro,%s %s %s) >> $R 2>&1; "
                       % (mount_point, kind, self.options, disk, mount_point))
        return ("%secho '@@ case %d' >> $R; (cd %s && stat -c '%%n %s' %s) >> $R 2>&1; "
                "echo \"@@ status $?\" >> $R" % (remount, number,
                                                 os.path.join(mount_point, self.folder),
                                                 self.form, " ".join(sorted(self.modes))))


# ntfs3 mounts files 0755 under the guest's umask of 022 (0555 when
# read-only). Storing a changed word, it takes every write bit with
# read-only and gives all three without it, in memory; the program sets the
# mode the volume gives back where the driver made it more open.
NTFS3_MODES = ModeCheck("ntfs3: the modes after the changes", ".", {
    "AUTOEXEC.BAT": "755",   # -a
    "CONFIG.SYS": "555",
    "FOWNER.TXT": "755",     # +h with CAP_FOWNER
    "KEEP.TXT": "755",       # +h
    "LOCKED.TXT": "755",
    "PLAIN.TXT": "555",      # +r
    "README": "755",         # +h +s
    "RONLY.TXT": "755",      # -r
})

# The files whose mode was set back: ntfs3 keeps WSL owner and mode data in
# them, which later mounts show in place of their options.
NTFS3_MODE_SET = {"AUTOEXEC.BAT", "FOWNER.TXT", "KEEP.TXT", "README", "RONLY.TXT"}

# Mounted again, every other file takes its mode and owner from the options
# and read-only alone.
NTFS3_REMOUNTED = ModeCheck(
    "ntfs3: mounted again with an owner and a mask", ".",
    {name: "755 0:0" if name in NTFS3_MODE_SET else
     ("444" if name in ("CONFIG.SYS", "PLAIN.TXT") else "644") + " 1000:1000"
     for name in NTFS3_MODES.modes}, "%a %u:%g", "uid=1000,gid=1000,fmask=133")


# exFAT's attribute ioctl sets the mode from the mount's mask and read-only
# alone, as a read of the inode does: in memory as after a remount.
EXFAT_MODE_NAMES = ["AUTOEXEC.BAT", "CONFIG.SYS", "FOWNER.TXT", "PLAIN.TXT", "README",
                    "LOCKED.TXT"]
EXFAT_MODES = ModeCheck("exFAT: the modes after the changes", ".", {
    name: "555" if name in ("CONFIG.SYS", "PLAIN.TXT") else "755" for name in EXFAT_MODE_NAMES})
EXFAT_REMOUNTED = ModeCheck("exFAT: the modes mounted again", ".", EXFAT_MODES.modes,
                            options="fmask=022")

# (mount point, file system, disk, cases); the results go to the disk after
# the last. The order volumes are added once their images are made.
VOLUMES = [
    ("/" + ntfs_cases.MOUNT_NAME, "ntfs3", "/dev/vda", ntfs_cases.CASES + [NTFS3_MODES, NTFS3_REMOUNTED]),
    ("/exfat", "exfat", "/dev/vdb", EXFAT_CASES + [EXFAT_MODES, EXFAT_REMOUNTED]),
]


# The images of ntfs3_mode_cases.py, one a mount, on the disks after those
# of VOLUMES; their checks, once the script is made.
MODE_IMAGES = []
MODE_CHECKS = []


def disk_name(index):
    return "/dev/vd" + chr(ord("a") + index)


def results_disk():
    return disk_name(len(VOLUMES) + len(MODE_IMAGES))


def init_script(module_names):
    out = list(guest.INIT_HEAD) + guest.insmod_lines(module_names)
    out += guest.wait_for_disks(*[disk for _, _, disk, _ in VOLUMES] + [results_disk()] +
                                [disk_name(len(VOLUMES) + i) for i in range(len(MODE_IMAGES))])
    number = 0
    for mount_point, kind, disk, cases in VOLUMES:
        out += ["mkdir -p %s" % mount_point,
                "if mount -t %s %s %s 2>> $R; then" % (kind, disk, mount_point)]
        read_only = False
        for case in cases:
            if case.read_only and not read_only:
                out.append("mount -o remount,ro %s 2>> $R || echo 'remount %s failed' >> $R"
                           % (mount_point, mount_point))
                read_only = True
            if isinstance(case, ModeCheck):
                out.append(case.line(number, mount_point, kind, disk))
            else:
                out.append(guest.case_line(number, os.path.join(mount_point, case.folder),
                                           case.words, ntfs_cases.user_command(case.user)))
            number += 1
        out += ["umount %s 2>> $R || echo 'umount %s failed' >> $R" % (mount_point, mount_point),
                "else echo 'mount %s failed' >> $R; fi" % kind]
    MODE_CHECKS.clear()
    for index, (mount, _) in enumerate(MODE_IMAGES):
        lines, checks = ntfs3_mode_cases.script_lines(mount, disk_name(len(VOLUMES) + index),
                                                      number + len(MODE_CHECKS))
        out += lines
        MODE_CHECKS.extend(checks)
    return "\n".join(out + guest.init_tail(results_disk())) + "\n"


def main():
    if shutil.which("qemu-system-x86_64") is None:
        skip("qemu-system-x86_64 is not installed (Debian: qemu-system-x86)")
    for tool in ("ntfs-3g", "mkntfs", "ntfsinfo", "mkfs.exfat", "fsck.exfat", "setpriv", "cpio"):
        if shutil.which(tool) is None:
            fail("%s is not installed (Debian: ntfs-3g, exfatprogs, util-linux, cpio)" % tool)
    if not os.path.exists("/dev/fuse") or os.geteuid() != 0:
        skip("making the NTFS image with ntfs-3g needs root and /dev/fuse")
    kernel, module_folder = guest.fetch_kernel("bookworm-backports")

    scratch = tempfile.mkdtemp(prefix="morvex-vm-ntfs-")
    failures = []
    try:
        ntfs_img = os.path.join(scratch, "ntfs.img")
        mount_point = os.path.join(scratch, "mnt")
        os.mkdir(mount_point)
        ntfs_cases.make_image(ntfs_img, mount_point)
        exfat_img = os.path.join(scratch, "exfat.img")
        exfat_image.make_image(exfat_img, EXFAT_TREE)
        verdict = exfat_image.check(exfat_img)
        if verdict:
            fail("the exFAT image as made is not clean:\n" + verdict)
        dos_name_img = os.path.join(scratch, "dos.img")
        ntfs_cases.make_dos_name_image(dos_name_img, mount_point)
        order_img = os.path.join(scratch, "order.img")
        exfat_image.make_image(order_img, order_cases.EXFAT_ORDER_TREE)
        verdict = exfat_image.check(order_img)
        if verdict:
            fail("the exFAT order image as made is not clean:\n" + verdict)
        VOLUMES.extend([("/ntfsdos", "ntfs3", "/dev/vdc", order_cases.NTFS3_DOS_NAME_CASES),
                        ("/order", "exfat", "/dev/vdd", order_cases.exfat_order_cases(order_img))])
        for mount in ntfs3_mode_cases.MOUNTS:
            image = os.path.join(scratch, "mode-%s.img" % mount[0])
            ntfs3_mode_cases.make_image(image, mount_point, mount[3])
            MODE_IMAGES.append((mount, image))
        root = os.path.join(scratch, "root")
        guest.base_initramfs(root)
        guest.add_program(root, shutil.which("setpriv"), "usr/bin")
        names = guest.copy_modules(modules_in_load_order(module_folder, MODULES),
                                   os.path.join(root, "modules"))
        initramfs = os.path.join(scratch, "initramfs.cpio")
        guest.pack_initramfs(root, initramfs, init_script(names))
        text = guest.boot_for_results(kernel, initramfs,
                                      [ntfs_img, exfat_img, dos_name_img, order_img] +
                                      [image for _, image in MODE_IMAGES], scratch)
        results, stray = parse_results(text)
        failures += ["inside the VM: " + s for s in stray]
        number = 0
        for _, kind, _, cases in VOLUMES:
            failures += case_failures(cases, results, number, kind)
            number += len(cases)
        failures += case_failures(MODE_CHECKS, results, number, "ntfs3 mode")

        failures += ntfs_cases.compare_words(
            "ntfs3, read with ntfs-3g", ntfs_cases.words_through_ntfs3g(ntfs_img, mount_point))
        failures += ntfs_cases.compare_words(
            "ntfs3, read with ntfsinfo", ntfs_cases.words_through_ntfsinfo(ntfs_img))
        failures += ntfs_cases.extended_attribute_failures("ntfs3, read with ntfsinfo", ntfs_img,
                                                           NTFS3_MODE_SET)
        for mount, image in MODE_IMAGES:
            failures += ntfs3_mode_cases.wsl_failures(mount, image, mount_point)
        found = exfat_image.attributes(exfat_img)
        for name, field in sorted(EXFAT_AFTER.items()):
            if found.get(name) != field:
                failures.append("exFAT image: %s holds %r, expected 0x%x"
                                % (name, found.get(name), field))
        verdict = exfat_image.check(exfat_img)
        if verdict:
            failures.append("exFAT image after the run is not clean:\n" + verdict)
        failures += ntfs_cases.check_dos_name_image("ntfs3", dos_name_img, mount_point)
        failures += order_cases.exfat_order_failures(order_img)
    finally:
        remove_tree(scratch)
    fail_if_any(failures)
    print("ok: %d ntfs3 and %d exFAT cases, %d ntfs3 mode checks on %s; the images hold the "
          "bits listed" % (len(ntfs_cases.CASES), len(EXFAT_CASES), len(MODE_CHECKS),
                           os.path.basename(kernel)))


if __name__ == "__main__":
    main()
