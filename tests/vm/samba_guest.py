"""This machine's smbd inside a qemu guest, on the guest's loopback: its
configuration, the guest's init that chroots into this machine's root to
run it, the lines of the guest's script that start it and ask it for an
entry's attributes, and what those answers say."""

import os
import re
import shlex
import shutil

import guest

PASSWORD = "morvex"
# The guest hides this machine's /tmp, where a build may well be, under a
# tmpfs of its own: the program travels in the initramfs and is copied there.
# Its libraries come from this machine's root.
GUEST_MORVEX = "/tmp/morvex"
# Where the servers keep their state under this machine's root: a tmpfs each.
STATE_DIRS = ["var/lib/samba", "var/cache/samba", "var/log/samba"]
SMBCLIENT = "smbclient -s /tmp/smb.conf //127.0.0.1/share -U root%%%s" % PASSWORD

# Every file the server keeps goes under /tmp/samba, a tmpfs in the guest.
GLOBAL = """[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  pid directory = /tmp/samba
  lock directory = /tmp/samba
  state directory = /tmp/samba
  cache directory = /tmp/samba
  private dir = /tmp/samba
  ncalrpc dir = /tmp/samba/ncalrpc
  log file = /tmp/samba/log.smbd
  load printers = no
  printing = bsd
  printcap name = /dev/null
"""


def smb_conf(shares, global_lines=()):
    """/tmp/smb.conf's text, `shares` being (name, path, store dos attributes),
    with `global_lines` among the global settings."""
    return GLOBAL + "".join("  %s\n" % l for l in global_lines) + "".join("[%s]\n  path = %s\n  read only = no\n  store dos attributes = %s\n"
                            % (name, path, "yes" if store else "no")
                            for name, path, store in shares)


def start_lines():
    """Adds root, starts smbd (its process in $server) and waits until it answers."""
    return ["printf '%s\\n%s\\n' | smbpasswd -c /tmp/smb.conf -s -a root > /dev/null 2>> $R"
            % (PASSWORD, PASSWORD),
            "smbd -s /tmp/smb.conf --foreground --no-process-group > /dev/console 2>&1 & "
            "server=$!",
            "n=0; until %s -c 'ls' > /dev/null 2>&1; do" % SMBCLIENT,
            "  n=$((n+1)); [ $n -gt 5 ] && echo 'smbd did not answer' >> $R && break",
            "  sleep 0.2; done"]


def setmode_line(name, words):
    """Gives the share's entry `name` the attributes of smbclient's setmode `words`."""
    return "%s -c %s > /dev/null 2>> $R" % (SMBCLIENT, shlex.quote(
        "setmode \"%s\" %s" % (name.replace("/", "\\"), words)))


def allinfo_line(name):
    """Records what the server says the attributes of `name` are."""
    return ("echo '@@ allinfo %s' >> $R; %s -c %s 2>&1 | grep '^attributes:' >> $R"
            % (name, SMBCLIENT, shlex.quote("allinfo \"%s\"" % name.replace("/", "\\"))))


def parse_allinfo(text):
    """{entry: attributes} from the '@@ allinfo' blocks."""
    found = {}
    for m in re.finditer(r"^@@ allinfo (.*)\nattributes: .*\((\w+)\)$", text, re.M):
        found[m.group(1)] = int(m.group(2), 16)
    return found


def init_script(module_names, served, state_dirs=(), carried=(), before_unmount=()):
    """The guest's init: this machine's root, read-only over 9p, at /host,
    with a tmpfs on /tmp, /run, `state_dirs` and STATE_DIRS; the first disk,
    ext4, at `served` there; the program and the files `carried` (their names
    in the initramfs' root) copied to /tmp there; then /guest.sh run in that
    root, its results added to the init's, and the shell lines
    `before_unmount` before the disk comes off."""
    name = os.path.basename(served)
    out = list(guest.INIT_HEAD) + guest.insmod_lines(module_names)
    out += guest.wait_for_disks("/dev/vda", "/dev/vdb")
    out += ["ip link set lo up",
            "mkdir -p /host",
            "mount -t 9p -o trans=virtio,version=9p2000.L,ro hostroot /host 2>> $R",
            "for d in %s; do" % " ".join(["tmp", "run"] + list(state_dirs) + STATE_DIRS),
            "  [ -d /host/$d ] && mount -t tmpfs tmp /host/$d; done",
            "mount -t proc proc /host/proc; mount -t sysfs sys /host/sys",
            "mount -t devtmpfs dev /host/dev",
            "mkdir -p /host%s" % served,
            "mount -t ext4 /dev/vda /host%s 2>> $R || echo '%s mount failed' >> $R"
            % (served, name),
            "rmdir /host%s/lost+found" % served,
            "cp /smb.conf /host/tmp/smb.conf; cp /guest.sh /host/tmp/guest.sh",
            "cp /morvex /host%s" % GUEST_MORVEX]
    out += ["cp /%s /host/tmp/%s" % (n, n) for n in carried]
    out += ["chroot /host /bin/sh /tmp/guest.sh",
            "cat /host/tmp/results >> $R"]
    out += list(before_unmount)
    out += ["umount /host%s 2>> $R || echo '%s umount failed' >> $R" % (served, name)]
    return "\n".join(out + guest.init_tail("/dev/vdb")) + "\n"


def boot_with_share(scratch, kernel, module_paths, disk, conf, script, served, extra=(),
                    state_dirs=(), before_unmount=()):
    """Boots `kernel` with the host's root as read-only 9p, `disk` as the
    first disk and a results disk after it; the initramfs holds the modules,
    morvex, `extra` ((path, name) pairs, each copied beside it as `name`),
    /smb.conf and /guest.sh. Its init is init_script's, with the disk at
    `served` and the rest of the arguments. Returns the results' text."""
    root = os.path.join(scratch, "root")
    guest.base_initramfs(root)
    names = guest.copy_modules(module_paths, os.path.join(root, "modules"))
    shutil.copy(guest.MORVEX, os.path.join(root, "morvex"))
    for path, name in extra:
        shutil.copy(path, os.path.join(root, name))
    with open(os.path.join(root, "smb.conf"), "w") as f:
        f.write(conf)
    with open(os.path.join(root, "guest.sh"), "w") as f:
        f.write(script)
    initramfs = os.path.join(scratch, "initramfs.cpio")
    guest.pack_initramfs(root, initramfs, init_script(names, served, state_dirs,
                                                      [name for _, name in extra],
                                                      before_unmount))
    virtfs = ["-virtfs", "local,path=/,mount_tag=hostroot,security_model=passthrough,"
              "readonly=on,multidevs=remap"]
    return guest.boot_for_results(kernel, initramfs, [disk], scratch, virtfs)
