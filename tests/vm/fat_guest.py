"""The FAT VM tests' guest: the machine's own kernel with its fat, vfat and
msdos modules, a FAT image made from a tree with mtools as the first disk,
and an init script that mounts it at /fat, runs the cases one after another
and writes their output and status to the second disk."""

import os
import shlex
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
import guest  # noqa: E402
from guest import RACE_SHIM_BUILT, modules_in_load_order  # noqa: E402
from verdict import skip  # noqa: E402

MORVEX = guest.MORVEX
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


def kernel_with(names=MODULES):
    """The machine's own kernel and the .ko files of `names` in load order;
    skips where qemu or such a kernel is missing."""
    if shutil.which(QEMU) is None:
        skip("%s is not installed (Debian: qemu-system-x86)" % QEMU)
    found = guest.find_kernel()
    if found is None:
        skip("no readable kernel under /boot with fat and vfat modules "
             "(Debian: apt-get install --no-install-recommends linux-image-amd64)")
    kernel, module_folder = found
    return kernel, module_files(module_folder, names)


def init_script(module_names, cases):
    out = list(guest.INIT_HEAD) + guest.insmod_lines(module_names)
    out += guest.wait_for_disks("/dev/vda", "/dev/vdb")
    out += ["mkdir -p /fat /race; mount -t tmpfs none /race",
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
            "else echo 'mount failed' >> $R; fi"]
    return "\n".join(out + guest.init_tail("/dev/vdb")) + "\n"


def build_initramfs(path, root, modules, cases):
    """The guest's initramfs at `path`, made in `root`: the host program,
    the race shim, `modules` and the init that runs `cases`."""
    guest.base_initramfs(root)
    guest.add_program(root, RACE_SHIM_BUILT, os.path.dirname(RACE_SHIM).lstrip("/"),
                      os.path.basename(RACE_SHIM))
    names = guest.copy_modules(modules, os.path.join(root, "modules"))
    guest.pack_initramfs(root, path, init_script(names, cases))


def boot(kernel, initramfs, image, scratch):
    """Boots the guest on the FAT image with a results disk in `scratch`:
    the text of the results."""
    return guest.boot_for_results(kernel, initramfs, [image], scratch, timeout=QEMU_TIMEOUT,
                                  memory="256")
