"""The host program on a share mounted by the kernel's SMB client (cifs),
in Debian's own kernel booted under qemu, off every network.

The guest mounts this machine's root read-only over virtio-9p, puts tmpfs
on the places Samba writes, and chroots into it; there this machine's own
smbd serves an ext4 disk on the guest's loopback, smbclient gives the
entries their first attributes, and the kernel mounts the share with
`mount -t cifs //127.0.0.1/share`. The cases run on that mount; then the
server's view is taken with smbclient allinfo inside, and the share's
user.DOSATTRIB records are read from the disk outside, with python3-samba.
Exit 77 (skipped) only when qemu or a kernel with cifs cannot be had.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import guest  # noqa: E402
from guest import RACE_SHIM_BUILT, parse_results  # noqa: E402
import samba_guest  # noqa: E402
from cases import SIGN_ON, line, refused  # noqa: E402
from content_tree import write_tree  # noqa: E402
from ntfs_cases import NOBODY, Case, user_command  # noqa: E402
from scratch import remove_tree  # noqa: E402
from verdict import case_failures, fail, fail_if_any  # noqa: E402

# Standard error comes first: the listing waits in the program's buffer.
NOT_HANDED_OVER = "morvex: smb1.txt: The mount does not hand over the server's attributes"

MODULES = ["virtio_pci", "virtio_blk", "9pnet_virtio", "9p", "ext4", "cmac", "ccm", "gcm",
           "aes_generic", "ctr", "ghash_generic", "seqiv", "sha256_generic", "sha512_generic", "hmac", "md5",
           "ecb", "crc32c_generic",
           "cifs"]

OWNER_MOUNT = "../owner"  # the share again, mounted for nobody (uid=65534)
# The race shim travels with the program, to the guest's /tmp.
GUEST_RACE_SHIM = "/tmp/morvex_race_shim.so"
SERVER_DIR = "/tmp/share"  # the share's own folder, as the server sees it
PLAIN_MOUNT = "../plain"   # a share with `store dos attributes = no`
NOINO_MOUNT = "../noino"   # the share again, with noserverino
SMB1_MOUNT = "../smb1"     # the share again over SMB1, with unix extensions
NOUNIX_MOUNT = "../nounix"  # and over SMB1 without them

# The newcomers that take a listed name are made on the server when the
# guest starts, so that each is born later than the file it replaces.
BORN_ON_SERVER = ("CHECK/NEW", "CHECK/NEW2")

# Each entry with the smbclient setmode words that give its first attributes.
TREE = [
    ("AUTOEXEC.BAT", "+a"),
    ("CHECK/", "-a"),
    ("CHECK/FAILU.TXT", "+ra"),
    ("CHECK/FAILW.TXT", "+ra"),
    ("CHECK/KILL.TXT", "+ra"),
    ("CHECK/NEW", "+sa"),
    ("CHECK/NEW2", "+sa"),
    ("CHECK/NOUNIX.TXT", "+a"),
    ("CHECK/SMB1.TXT", "+a"),
    ("CHECK/SWAP.TXT", "+a"),
    ("CHECK/SWAP2.TXT", "+a"),
    ("CONFIG.SYS", "+rhsa"),
    ("GAMES/", "+h"),
    ("GAMES/DOOM.EXE", "+a"),
    ("KEYS.TXT", "+ra"),
    ("LOCKED.TXT", "+a"),
    ("OWNED.TXT", "+a"),
    ("PLAIN.TXT", "+a"),
    ("README", "-a"),
    ("RONLY.TXT", "+ra"),
]

# The attributes the server holds afterwards: one value, a tuple of the
# values allowed, or None for an entry that is gone.
AFTER = {
    "AUTOEXEC.BAT": 0x80,   # -a: normal, no bit left
    "CHECK/FAILU.TXT": 0x20,   # its write and the undoing failed: said so
    "CHECK/FAILW.TXT": 0x21,   # its write failed: read-only put back
    "CHECK/KILL.TXT": (0x21, 0x23),  # stopped by SIGTERM: read-only kept
    "CHECK/NEW": None,      # moved onto SWAP.TXT on the server
    "CHECK/NEW2": None,
    "CHECK/NOUNIX.TXT": 0x22,  # +h over SMB1 without unix extensions
    "CHECK/SMB1.TXT": 0x20,    # SMB1 with unix extensions: no bits, nothing written
    "CHECK/SWAP.TXT": 0x24,  # the newcomer, left as it was
    "CHECK/SWAP2.TXT": 0x24,
    "CONFIG.SYS": 0x27,
    "GAMES": 0x12,          # a directory: refused
    "GAMES/DOOM.EXE": 0x20,
    "KEYS.TXT": 0x22,       # +h, then -r, by its owner
    "LOCKED.TXT": 0x20,     # refused on the read-only remount
    "OWNED.TXT": 0x20,      # refused: no write permission
    "PLAIN.TXT": 0x21,      # +r
    "README": 0x06,         # +h +s
    "RONLY.TXT": 0x20,      # -r
}


def root_listing(autoexec, keys, plain, readme, ronly):
    return [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
            line("", "autoexec.bat", autoexec), line("", "check", ".....", True),
            line("", "config.sys", "ASRH."),
            line("", "games", "...H.", True), line("", "keys.txt", keys), line("", "locked.txt", "A...."),
            line("", "owned.txt", "A...."), line("", "plain.txt", plain),
            line("", "readme", readme), line("", "ronly.txt", ronly), "12 files."]


def check_case(name, folder, words, out, status, user="root", wrap=()):
    """A case of CHECK/, run under the command words `wrap` (strace, say);
    an `out` of None is not compared: the server's view tells."""
    case = Case(name, folder, words, out, status, user=user)
    case.wrap = list(wrap)
    return case


def swap_case(name, mount, listed, newcomer):
    """`newcomer` moved onto `listed` on the server, in the share's own
    folder, at the program's first O_PATH open, as root."""
    return check_case(name, mount + "/CHECK", [listed.lower(), "+h"],
                      refused(listed.lower(), "Stale file handle"), 1,
                      wrap=["env", "LD_PRELOAD=" + GUEST_RACE_SHIM,
                            "MORVEX_RACE_FROM=%s/CHECK/%s" % (SERVER_DIR, newcomer),
                            "MORVEX_RACE_TO=%s/CHECK/%s" % (SERVER_DIR, listed)])


def smb1_mount(mount, options):
    """The shell line that mounts the share over SMB1 at `mount` (relative
    to the first mount) with `options`."""
    point = os.path.normpath(os.path.join("/tmp/cifs", mount))
    return ("mkdir -p %s; mount -t cifs //127.0.0.1/share %s -o ip=127.0.0.1,username=root,"
            "password=%s,%s 2>> $R" % (point, point, samba_guest.PASSWORD, options))


def after_mount(case, before):
    """`case`, run after the shell line `before`."""
    case.before = before
    return case


def strace(*injects):
    words = ["/usr/bin/strace", "-f", "-o", "/dev/null"]
    for inject in injects:
        words += ["-e", "inject=" + inject]
    return words


CASES = [
    Case("list: the attributes smbclient set", ".", ["*.*"],
         root_listing("A....", "A.R..", "A....", ".....", "A.R.."), 0),
    Case("+h +s on a file of no bits", ".", ["readme", "+h", "+s"],
         [SIGN_ON, line("", "readme", ".S.H.")], 0),
    Case("-a leaves no bit: sent as normal", ".", ["autoexec.bat", "-a"],
         [SIGN_ON, line("", "autoexec.bat", ".....")], 0),
    Case("+r", ".", ["plain.txt", "+r"], [SIGN_ON, line("", "plain.txt", "A.R..")], 0),
    Case("-r on a read-only file", ".", ["ronly.txt", "-r"],
         [SIGN_ON, line("", "ronly.txt", "A....")], 0),
    Case("a directory is listed", ".", ["games"], [SIGN_ON, line("", "games", "...H.", True)], 0),
    Case("a directory's change is refused", ".", ["games", "-h"],
         refused("games", "Is a directory"), 1),
    Case("inside a directory", ".", ["games\\*.*"],
         [SIGN_ON, line("games\\", ".", "...H.", True), line("games\\", "..", ".....", True),
          line("games\\", "doom.exe", "A...."), "3 files."], 0),
    Case("no write permission: listed", ".", ["owned.txt"],
         [SIGN_ON, line("", "owned.txt", "A....")], 0, user=NOBODY),
    Case("no write permission: refused", ".", ["owned.txt", "+h"],
         refused("owned.txt", "Operation not permitted"), 1, user=NOBODY),
    Case("the owner changes a read-only file", OWNER_MOUNT, ["keys.txt", "+h"],
         [SIGN_ON, line("", "keys.txt", "A.RH.")], 0, user=NOBODY),
    Case("the owner clears read-only", OWNER_MOUNT, ["keys.txt", "-r"],
         [SIGN_ON, line("", "keys.txt", "A..H.")], 0, user=NOBODY),
    Case("the changes read back", ".", ["*.*"],
         root_listing(".....", "A..H.", "A.R..", ".S.H.", "A...."), 0),
    check_case("a write that fails after owner write was given", OWNER_MOUNT + "/CHECK",
               ["failw.txt", "+h"], refused("failw.txt", "Input/output error"), 1, user=NOBODY,
               wrap=strace("setxattr:error=EIO:when=2")),
    check_case("a failed write that cannot be undone is said", OWNER_MOUNT + "/CHECK",
               ["failu.txt", "+h"],
               ["morvex: /tmp/owner/CHECK/FAILU.TXT: could not undo a failed change; "
                "its attributes may have changed"] + refused("failu.txt", "Input/output error"),
               1, user=NOBODY,
               wrap=strace("setxattr:error=EIO:when=2+", "chmod:error=EIO:when=2")),
    check_case("SIGTERM when owner write is given", OWNER_MOUNT + "/CHECK", ["kill.txt", "+h"],
               None, None, user=NOBODY, wrap=strace("chmod,fchmodat:signal=SIGTERM")),
    # The client knows a file by the server's number for it, unless it is
    # told not to use them (or gives them up, as this kernel does on a mount
    # whose root it revalidates).
    swap_case("another file took the name on the server", OWNER_MOUNT, "SWAP.TXT", "NEW"),
    swap_case("another file took the name, without server file numbers", NOINO_MOUNT,
              "SWAP2.TXT", "NEW2"),
    Case("store dos attributes = no: listed", PLAIN_MOUNT, ["plain.txt"],
         [SIGN_ON, line("", "plain.txt", ".....")], 0),
    Case("store dos attributes = no: a change the server drops", PLAIN_MOUNT, ["plain.txt", "+h"],
         refused("plain.txt", "The volume did not keep the change, which was put back"), 1),
    Case("store dos attributes = no: what the server keeps", PLAIN_MOUNT, ["plain.txt"],
         [SIGN_ON, line("", "plain.txt", ".....")], 0),
    # Over SMB1 with unix extensions the client is told a unix mode and no
    # attributes: nothing can be listed, so nothing is changed. (This
    # kernel lists nothing on a second SMB1 mount of the share beside a
    # first: one at a time.)
    after_mount(Case("SMB1 with unix extensions: a failed read", SMB1_MOUNT + "/CHECK",
                     ["smb1.txt"], [NOT_HANDED_OVER, SIGN_ON, line("", "smb1.txt", "ASRHV", True)],
                     0),
                smb1_mount(SMB1_MOUNT, "vers=1.0")),
    Case("SMB1 with unix extensions: no change made", SMB1_MOUNT + "/CHECK", ["smb1.txt", "+h"],
         [NOT_HANDED_OVER, SIGN_ON, line("", "smb1.txt", "ASRHV", True)], 0),
    after_mount(Case("SMB1 without unix extensions: +h", NOUNIX_MOUNT + "/CHECK",
                     ["nounix.txt", "+h"], [SIGN_ON, line("", "nounix.txt", "A..H.")], 0),
                "umount /tmp/smb1 2>> $R; " + smb1_mount(NOUNIX_MOUNT, "vers=1.0,nounix")),
    Case("read-only: listed", ".", ["locked.txt"], [SIGN_ON, line("", "locked.txt", "A....")], 0,
         read_only=True),
    Case("read-only: refused", ".", ["locked.txt", "+h"],
         refused("locked.txt", "Read-only file system"), 1, read_only=True),
]

# SMB1 offered too, with Samba's own default of unix extensions for it.
SMB_CONF = samba_guest.smb_conf([("share", "/tmp/share", True),
                                  ("plain", "/tmp/plainshare", False)],
                                 ["server min protocol = NT1"])


def guest_script():
    """What runs inside the chroot: the server, the first attributes, the
    mount, the cases, and the server's view afterwards."""
    out = ["export PATH=/usr/sbin:/usr/bin:/sbin:/bin", guest.SANITIZER_ENV, "R=/tmp/results",
           "mkdir -p /tmp/samba /tmp/cifs /tmp/plain /tmp/plainshare",
           "echo PLAIN.TXT > /tmp/plainshare/PLAIN.TXT; chmod 644 /tmp/plainshare/PLAIN.TXT"]
    out += ["echo %s > %s/%s" % (name, SERVER_DIR, name) for name in BORN_ON_SERVER]
    out += samba_guest.start_lines()
    out += [samba_guest.setmode_line(name.rstrip("/"), words) for name, words in TREE]
    password = samba_guest.PASSWORD
    out.extend(["if mount -t cifs //127.0.0.1/share /tmp/cifs -o "
               "ip=127.0.0.1,username=root,password=%s,vers=3.1.1 2>> $R; then" % password,
               "mkdir -p /tmp/owner; mount -t cifs //127.0.0.1/share /tmp/owner -o "
               "ip=127.0.0.1,username=root,password=%s,vers=3.1.1,uid=65534,forceuid 2>> $R"
               % password,
               "mount -t cifs //127.0.0.1/plain /tmp/plain -o "
               "ip=127.0.0.1,username=root,password=%s,vers=3.1.1 2>> $R" % password,
               "mkdir -p /tmp/noino; mount -t cifs //127.0.0.1/share /tmp/noino -o "
               "ip=127.0.0.1,username=root,password=%s,vers=3.1.1,noserverino 2>> $R"
               % password])
    read_only = False
    for number, case in enumerate(CASES):
        if case.read_only and not read_only:
            out.append("mount -o remount,ro /tmp/cifs 2>> $R || echo 'remount failed' >> $R")
            read_only = True
        if getattr(case, "before", None):
            out.append(case.before)
        prefix = getattr(case, "wrap", []) + user_command(case.user)
        out.append(guest.case_line(number, os.path.join("/tmp/cifs", case.folder), case.words,
                                   prefix).replace("/bin/morvex", samba_guest.GUEST_MORVEX))
    out += ["umount /tmp/cifs /tmp/owner /tmp/plain /tmp/noino /tmp/nounix 2>> $R || "
            "echo 'umount failed' >> $R",
            "else echo 'mount -t cifs failed' >> $R; fi"]
    out += [samba_guest.allinfo_line(name.rstrip("/")) for name, _ in TREE]
    out += ["kill $server; wait $server", "sync"]
    return "\n".join(out) + "\n"


def dosattrib_on_disk(share_img, scratch):
    """{entry: attributes} of the share's user.DOSATTRIB records, read from
    the ext4 disk mounted here; no bits is given as 0x80, as the server
    reports it."""
    from samba.dcerpc import xattr
    from samba.ndr import ndr_unpack
    mount_point = os.path.join(scratch, "share")
    os.makedirs(mount_point, exist_ok=True)
    # Not read-only: where the guest powered off before its journal was
    # written back, the replay this mount makes is what the guest left.
    subprocess.run(["mount", "-o", "loop", share_img, mount_point], check=True)
    found = {}
    try:
        for name, _ in TREE:
            try:
                value = os.getxattr(os.path.join(mount_point, name.rstrip("/")), "user.DOSATTRIB")
            except OSError:
                continue
            attrib = ndr_unpack(xattr.DOSATTRIB, value).info.attrib
            found[name.rstrip("/")] = attrib or 0x80  # Samba keeps no bits as 0
    finally:
        subprocess.run(["umount", mount_point])
    return found


def main():
    kernel, paths = guest.machine_kernel_with(
        MODULES, "cifs", "reading the share's disk afterwards needs root (a loop mount)")
    for tool in ("smbd", "smbclient", "smbpasswd", "mkfs.ext4", "setpriv", "cpio", "strace"):
        if shutil.which(tool) is None:
            fail("%s is not installed (Debian: samba, smbclient, e2fsprogs, util-linux, cpio, "
                 "strace)" % tool)
    if not os.access(RACE_SHIM_BUILT, os.R_OK):
        fail("no race shim at %s" % RACE_SHIM_BUILT)
    try:
        import samba.dcerpc.xattr  # noqa: F401
    except ImportError:
        fail("python3-samba is needed to read the share's records")

    scratch = tempfile.mkdtemp(prefix="morvex-vm-cifs-")
    failures = []
    try:
        content = os.path.join(scratch, "content")
        write_tree(content, [name for name, _ in TREE if name not in BORN_ON_SERVER])
        share_img = os.path.join(scratch, "share.img")
        guest.ext4_disk(share_img, content)
        text = samba_guest.boot_with_share(
            scratch, kernel, paths, share_img, SMB_CONF, guest_script(), SERVER_DIR,
            [(RACE_SHIM_BUILT, os.path.basename(GUEST_RACE_SHIM))])
        results, stray = parse_results(text.split("@@ allinfo", 1)[0])
        failures += ["inside the VM: " + s for s in stray]
        failures += case_failures(CASES, results)  # a case of no lines: the server's view tells
        for what, found in (("smbclient allinfo", samba_guest.parse_allinfo(text)),
                            ("user.DOSATTRIB", dosattrib_on_disk(share_img, scratch))):
            for name, attrib in sorted(AFTER.items()):
                allowed = attrib if isinstance(attrib, tuple) else (attrib,)
                if found.get(name) not in allowed:
                    failures.append("%s: %s holds %s, expected %s" % (
                        what, name, "nothing" if found.get(name) is None
                        else "0x%x" % found[name],
                        " or ".join("nothing" if a is None else "0x%x" % a for a in allowed)))
    finally:
        remove_tree(scratch)
    fail_if_any(failures)
    print("ok: %d cases on a cifs mount of smbd; the server holds the bits listed" % len(CASES))


if __name__ == "__main__":
    main()
