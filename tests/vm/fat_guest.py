"""The FAT VM tests' guest: the machine's own kernel with its fat, vfat and
msdos modules, a FAT image made from a tree with mtools as the first disk,
and an init script that mounts it at /fat, runs the cases one after another
and writes their output and status to the second disk."""

import os
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
import guest  # noqa: E402
from guest import RACE_SHIM_BUILT, libraries, modules_in_load_order  # noqa: E402
from verdict import fail, skip  # noqa: E402

MORVEX = os.environ.get("MORVEX", os.path.join(HERE, "../../build/morvex"))
QEMU = "qemu-system-x86_64"
QEMU_TIMEOUT = 150  # seconds; a run takes about 10 under software emulation
MODULES = ["virtio_pci", "virtio_blk", "fat", "vfat", "msdos", "nls_cp437", "nls_iso8859-1",
           "nls_ascii"]
# Where the race shim stands in the guest.
RACE_SHIM = "/lib/morvex_race_shim.so"


class Case:
    """Run in `folder` (under the mount, /fat) as root or as nobody, with
    `words`; `remount_ro` first remounts the image read-only for this and
    every later case; `before`, a shell line, runs first (say, to mount the
    image another way)."""

    def __init__(self, name, folder, words, out, status, user="root", remount_ro=False,
                 before=None, env=None, check=None):
        self.name = name
        self.folder = folder
        self.words = words
        self.out = out
        self.status = status
        self.user = user
        self.remount_ro = remount_ro
        self.before = before
        self.env = env or {}  # added to the program's environment
        self.check = check  # shell commands run after, their output follows the program's


def module_files(modules, names=MODULES):
    """The .ko files of `names` and everything they need, in load order."""
    paths = modules_in_load_order(modules, names)
    for path in paths:
        if not path.endswith(".ko"):
            skip("the kernel's module %s is compressed; busybox insmod needs .ko" % path)
    return paths


def init_script(modules, cases):
    out = ["#!/bin/busybox sh",
           "/bin/busybox --install -s /bin",
           "export PATH=/bin",
           "mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev",
           "R=/tmp/results; : > $R"]
    for module in modules:
        out.append("insmod /modules/%s || echo 'insmod %s failed' >> $R"
                   % (os.path.basename(module), os.path.basename(module)))
    out += ["n=0; while [ ! -b /dev/vda ] || [ ! -b /dev/vdb ]; do",
            "  n=$((n+1)); [ $n -gt 100 ] && break; sleep 0.1; done",
            "mkdir -p /fat /race; mount -t tmpfs none /race",
            "if mount -t vfat /dev/vda /fat 2>> $R; then"]
    for number, case in enumerate(cases):
        if case.remount_ro:
            out.append("mount -o remount,ro /fat 2>> $R || echo 'remount failed' >> $R")
        if case.before:
            out.append("(%s) 2>> $R || echo %s >> $R"
                       % (case.before, shlex.quote("failed: " + case.before)))
        env = "".join("%s=%s " % (k, shlex.quote(v)) for k, v in sorted(case.env.items()))
        command = "cd %s && exec env %s/bin/morvex %s" % (
            shlex.quote(case.folder), env, " ".join(shlex.quote(w) for w in case.words))
        if case.user != "root":
            command = "su -s /bin/sh %s -c %s" % (case.user, shlex.quote(command))
        else:
            command = "(%s)" % command
        check = "(cd %s && %s) >> $R 2>&1; " % (shlex.quote(case.folder), case.check) \
            if case.check else ""
        out.append("echo '@@ case %d' >> $R; %s >> $R 2>&1; s=$?; %secho \"@@ status $s\" >> $R"
                   % (number, command, check))
    out += ["umount /fat 2>> $R || echo 'umount failed' >> $R",
            "else echo 'mount failed' >> $R; fi",
            "echo '@@ end' >> $R",
            "cat $R > /dev/vdb; sync",
            "poweroff -f"]
    return "\n".join(out) + "\n"


def build_initramfs(path, root, modules, cases):
    busybox = shutil.which("busybox")
    if busybox is None or libraries(busybox):
        fail("a static busybox is needed (Debian: busybox-static)")
    for folder in ("bin", "dev", "proc", "sys", "tmp", "etc", "modules"):
        os.makedirs(os.path.join(root, folder))
    shutil.copy(busybox, os.path.join(root, "bin/busybox"))
    shutil.copy(MORVEX, os.path.join(root, "bin/morvex"))
    os.makedirs(os.path.join(root, "lib"), exist_ok=True)
    shutil.copy(RACE_SHIM_BUILT, os.path.join(root, RACE_SHIM.lstrip("/")))
    for library in libraries(MORVEX) + libraries(RACE_SHIM_BUILT):
        target = os.path.join(root, library.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(library, target)  # the file a link names, under the link's name
    for module in modules:
        shutil.copy(module, os.path.join(root, "modules"))
    with open(os.path.join(root, "etc/passwd"), "w") as f:
        f.write("root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n")
    with open(os.path.join(root, "etc/group"), "w") as f:
        f.write("root:x:0:\nnogroup:x:65534:\n")
    with open(os.path.join(root, "init"), "w") as f:
        f.write(init_script(modules, cases))
    os.chmod(os.path.join(root, "init"), 0o755)
    names = subprocess.run(["find", "."], cwd=root, stdout=subprocess.PIPE, check=True).stdout
    with open(path, "wb") as f:
        if shutil.which("cpio") is None:
            fail("cpio is needed to build the initramfs")
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=names, stdout=f,
                       check=True)


def boot(kernel, initramfs, image, results):
    """Boots the guest on the FAT image and the results disk: qemu's status
    and the console text."""
    return guest.boot(kernel, initramfs, [image, results], timeout=QEMU_TIMEOUT, memory="256")
