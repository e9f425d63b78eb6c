"""The host program on NFS, in Debian's own kernel booted under qemu, off
every network.

As in cifs_test.py, the guest mounts this machine's root read-only over
virtio-9p and chroots into it. There the kernel's NFS server exports an
ext4 disk on the guest's loopback, and this machine's smbd serves the same
directory. smbclient gives some entries their first attributes (Samba's own
records), the kernel mounts the export with vers=4.2, which carries user
extended attributes, and the cases run on that mount; smbclient allinfo
then shows what Samba reads from the server's files. On a vers=3 mount,
which has no user extended attributes, only the write bits can be seen and
changed: checked on the disk afterwards. The pool's thread count is counted
with strace on the mount and on the server's own directory.
Exit 77 (skipped) only when qemu or a kernel with nfsd cannot be had.
"""

import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import guest  # noqa: E402
from guest import parse_results  # noqa: E402
import samba_guest  # noqa: E402
from cases import SIGN_ON, line, refused  # noqa: E402
from content_tree import write_tree  # noqa: E402
from ntfs_cases import Case  # noqa: E402
from scratch import remove_tree  # noqa: E402
from verdict import case_failures, fail, fail_if_any  # noqa: E402

MODULES = ["virtio_pci", "virtio_blk", "9pnet_virtio", "9p", "ext4", "crc32c_generic",
           "nfsd", "nfsv4", "nfsv3"]

EXPORT = "/tmp/export"
MOUNTS = {"4.2": "/tmp/nfs", "3": "/tmp/nfs3"}
MANY = 80  # entries of MANY/, enough for the pool anywhere
NETWORK_THREADS = 64  # the pool's threads where every call waits on a server

# Each entry with the smbclient setmode words that give its first
# attributes, or None: no record, as a Linux program leaves a file.
TREE = [
    ("AUTOEXEC.BAT", "+a"),
    ("CONFIG.SYS", "+rhsa"),
    ("GAMES/", "+h"),
    ("GAMES/DOOM.EXE", "+a"),
    ("MANY/", None),
    ("PLAIN.TXT", None),
    ("README", "+h"),
    ("V3/", None),
    ("V3/ONE.TXT", None),
    ("V3/TWO.TXT", None),  # made read-only: mode 0444
]

# What Samba reads afterwards.
AFTER = {
    "AUTOEXEC.BAT": 0x80,   # -a: no bit left
    "CONFIG.SYS": 0x26,     # -r
    "GAMES": 0x12,          # a directory: refused
    "GAMES/DOOM.EXE": 0x20,
    "PLAIN.TXT": 0x22,      # +h, a value MORVEX wrote first
    "README": 0x04,         # -h +s
}

# The modes of V3/ afterwards, and no user.DOSATTRIB there.
V3_MODES = {"V3/ONE.TXT": 0o444, "V3/TWO.TXT": 0o644}


def root_listing(autoexec, config, plain, readme):
    return [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
            line("", "autoexec.bat", autoexec), line("", "config.sys", config),
            line("", "games", "...H.", True), line("", "many", ".....", True),
            line("", "plain.txt", plain), line("", "readme", readme),
            line("", "v3", ".....", True), "9 files."]


V42_CASES = [
    Case("list: what smbclient set, read through NFS", ".", ["*.*"],
         root_listing("A....", "ASRH.", "A....", "...H."), 0),
    Case("-h +s on a record Samba made", ".", ["readme", "-h", "+s"],
         [SIGN_ON, line("", "readme", ".S...")], 0),
    Case("-a leaves no bit", ".", ["autoexec.bat", "-a"],
         [SIGN_ON, line("", "autoexec.bat", ".....")], 0),
    Case("-r kept in the record", ".", ["config.sys", "-r"],
         [SIGN_ON, line("", "config.sys", "AS.H.")], 0),
    Case("+h on a file without a value", ".", ["plain.txt", "+h"],
         [SIGN_ON, line("", "plain.txt", "A..H.")], 0),
    Case("a directory's change is refused", ".", ["games", "-h"],
         refused("games", "Is a directory"), 1),
    Case("inside a directory", ".", ["games\\*.*"],
         [SIGN_ON, line("games\\", ".", "...H.", True), line("games\\", "..", ".....", True),
          line("games\\", "doom.exe", "A...."), "3 files."], 0),
    Case("the changes read back", ".", ["*.*"],
         root_listing(".....", "AS.H.", "A..H.", ".S..."), 0),
]

V3_CASES = [
    Case("vers=3: the write bits only", "V3", ["*.*"],
         [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
          line("", "one.txt", "A...."), line("", "two.txt", "A.R.."), "4 files."], 0),
    Case("vers=3: +r", "V3", ["one.txt", "+r"], [SIGN_ON, line("", "one.txt", "A.R..")], 0),
    Case("vers=3: -r", "V3", ["two.txt", "-r"], [SIGN_ON, line("", "two.txt", "A....")], 0),
    Case("vers=3: hidden cannot be kept", "V3", ["two.txt", "+h"],
         refused("two.txt", "Operation not supported"), 1),
    Case("vers=3: nor archive cleared", "V3", ["two.txt", "-a"],
         refused("two.txt", "Operation not supported"), 1),
    Case("vers=3: as they were", "V3", ["*.txt"],
         [SIGN_ON, line("", "one.txt", "A.R.."), line("", "two.txt", "A...."), "2 files."], 0),
]

SMB_CONF = samba_guest.smb_conf([("share", EXPORT, True)])


def thread_count_line(label, folder):
    """Counts the threads the program starts to list `folder`/MANY."""
    command = ("cd %s && strace -f -qq -c -e trace=clone,clone3 -o /tmp/clones %s 'many\\*.*'"
               " > /dev/null" % (shlex.quote(folder), samba_guest.GUEST_MORVEX))
    return ("%s 2>> $R; echo \"@@ threads %s $(awk '$NF ~ /^clone3?$/ {n += $4} END {print n+0}'"
            " /tmp/clones)\" >> $R" % (command, label))


def guest_script():
    """What runs inside the chroot: the servers, the first attributes, the
    mounts and their cases, and Samba's view afterwards."""
    out = ["export PATH=/usr/sbin:/usr/bin:/sbin:/bin", guest.SANITIZER_ENV, "R=/tmp/results",
           "umask 022",
           "mkdir -p /tmp/samba /run/rpcbind /var/lib/nfs/v4recovery %s" % " ".join(
               MOUNTS.values()),
           "touch /var/lib/nfs/etab /var/lib/nfs/rmtab",
           "mount -t nfsd nfsd /proc/fs/nfsd 2>> $R",
           "rpcbind -f > /dev/console 2>&1 & binder=$!",
           # mountd and nfsd tell rpcbind their ports, which vers=3 asks for.
           "n=0; until rpcinfo -p 127.0.0.1 > /dev/null 2>&1; do",
           "  n=$((n+1)); [ $n -gt 25 ] && echo 'rpcbind did not answer' >> $R && break",
           "  sleep 0.2; done",
           "exportfs -o rw,no_root_squash,no_subtree_check,insecure,fsid=0 127.0.0.1:%s 2>> $R"
           % EXPORT,
           "rpc.mountd -F > /dev/console 2>&1 & mounter=$!",
           # A short grace period: the server has no clients to wait for.
           "rpc.nfsd -G 10 -L 10 4 2>> $R"] + samba_guest.start_lines()
    out += [samba_guest.setmode_line(name.rstrip("/"), words) for name, words in TREE if words]
    number = 0
    for version, cases in (("4.2", V42_CASES), ("3", V3_CASES)):
        mount_point = MOUNTS[version]
        options = "vers=%s" % version + (",nolock" if version == "3" else "")
        # The export is NFSv4's root; version 3 names it by its path.
        out.append("if mount -t nfs -o %s 127.0.0.1:%s %s 2>> $R; then"
                   % (options, EXPORT if version == "3" else "/", mount_point))
        for case in cases:
            out.append(guest.case_line(number, os.path.join(mount_point, case.folder), case.words)
                       .replace("/bin/morvex", samba_guest.GUEST_MORVEX))
            number += 1
        if version == "4.2":
            out += [thread_count_line("nfs", mount_point), thread_count_line("ext4", EXPORT)]
        out += ["umount %s 2>> $R || echo 'umount %s failed' >> $R" % (mount_point, mount_point),
                "else echo 'mount -t nfs -o %s failed' >> $R; fi" % options]
    out += [samba_guest.allinfo_line(name) for name in AFTER]
    out += ["kill $server; wait $server", "rpc.nfsd 0; exportfs -ua",
            "kill $mounter $binder; wait $mounter $binder", "sync"]
    return "\n".join(out) + "\n"


def v3_on_disk(disk, scratch):
    """The failures of V3/ on the export's disk, mounted here: the modes
    asked for, and no value where only the write bits could be reached."""
    mount_point = os.path.join(scratch, "export")
    os.makedirs(mount_point, exist_ok=True)
    # Not read-only: where the guest powered off before its journal was
    # written back, the replay this mount makes is what the guest left.
    subprocess.run(["mount", "-o", "loop", disk, mount_point], check=True)
    failures = []
    try:
        for name, mode in sorted(V3_MODES.items()):
            path = os.path.join(mount_point, name)
            found = stat.S_IMODE(os.lstat(path).st_mode)
            if found != mode:
                failures.append("disk: %s has mode %o, expected %o" % (name, found, mode))
            if "user.DOSATTRIB" in os.listxattr(path):
                failures.append("disk: %s has a user.DOSATTRIB, written past vers=3" % name)
    finally:
        subprocess.run(["umount", mount_point])
    return failures


def main():
    kernel, paths = guest.machine_kernel_with(
        MODULES, "nfsd", "reading the export's disk afterwards needs root (a loop mount)")
    for tool in ("rpc.nfsd", "rpc.mountd", "exportfs", "rpcbind", "rpcinfo", "mount.nfs", "smbd",
                 "smbclient", "smbpasswd", "mkfs.ext4", "strace", "cpio"):
        if shutil.which(tool) is None:
            fail("%s is not installed (Debian: nfs-kernel-server, samba, smbclient, e2fsprogs, "
                 "strace, cpio)" % tool)

    scratch = tempfile.mkdtemp(prefix="morvex-vm-nfs-")
    failures = []
    try:
        content = os.path.join(scratch, "content")
        write_tree(content, [name for name, _ in TREE])
        for name, _ in TREE:
            if not name.endswith("/"):
                os.chmod(os.path.join(content, name), 0o444 if name == "V3/TWO.TXT" else 0o644)
        for i in range(MANY):
            with open(os.path.join(content, "MANY", "F%02d.TXT" % i), "w") as f:
                f.write("x")
        disk = os.path.join(scratch, "export.img")
        guest.ext4_disk(disk, content)
        # nfsd's own file system is mounted inside, in the chroot's /proc.
        text = samba_guest.boot_with_share(scratch, kernel, paths, disk, SMB_CONF,
                                           guest_script(), EXPORT, state_dirs=["var/lib/nfs"],
                                           before_unmount=["umount /host/proc/fs/nfsd 2>> $R"])
        threads = dict(re.findall(r"^@@ threads (\S+) (\d+)$", text, re.M))
        cases_text = re.sub(r"^@@ threads .*\n", "", text.split("@@ allinfo", 1)[0], flags=re.M)
        results, stray = parse_results(cases_text)
        failures += ["inside the VM: " + s for s in stray]
        failures += case_failures(V42_CASES + V3_CASES, results)
        # Counted beside the serial run on the server's own directory, as a
        # sanitized build starts a thread of its own in every run.
        serial = int(threads.get("ext4", -1))
        if serial not in (0, 1) or int(threads.get("nfs", -1)) - serial != NETWORK_THREADS:
            failures.append("the pool started %s threads on nfs and %s on ext4, expected %d more "
                            "on nfs and none of its own on ext4"
                            % (threads.get("nfs"), threads.get("ext4"), NETWORK_THREADS))
        found = samba_guest.parse_allinfo(text)
        for name, attrib in sorted(AFTER.items()):
            if found.get(name) != attrib:
                failures.append("smbclient allinfo: %s holds %s, expected 0x%x" % (
                    name, "nothing" if found.get(name) is None else "0x%x" % found[name],
                    attrib))
        failures += v3_on_disk(disk, scratch)
    finally:
        remove_tree(scratch)
    fail_if_any(failures)
    print("ok: %d cases on NFS 4.2 and 3; Samba reads the bits listed; the pool waits on NFS "
          "with %d threads" % (len(V42_CASES) + len(V3_CASES), NETWORK_THREADS))


if __name__ == "__main__":
    main()
