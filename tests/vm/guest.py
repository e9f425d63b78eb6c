"""What the VM tests share: the machine's own kernel or one fetched from
another suite of its Debian sources, modules in load order and of any
compression ready for busybox insmod, the libraries a program loads, and
an init script of cases whose output comes back on a disk of its own, read
back case by case.

The kernel package is fetched with apt-get download under a private source
list and state directory, cached in the build tree (MORVEX_VM_CACHE), and
unpacked there: the machine's apt configuration is never touched.
"""

import glob
import lzma
import os
import re
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from scratch import remove_tree  # noqa: E402
from verdict import fail, skip  # noqa: E402

MORVEX = os.environ.get("MORVEX", os.path.join(HERE, "../../build/morvex"))
RACE_SHIM_BUILT = os.environ.get("MORVEX_RACE_SHIM",
                                 os.path.join(HERE, "../../build/tests/e2e/libmorvex_race_shim.so"))
CACHE = os.environ.get("MORVEX_VM_CACHE", os.path.join(os.path.dirname(MORVEX), "vm-cache"))


def debian_source():
    """(URI, components) of the machine's Debian archive, from its own apt sources."""
    texts = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*")):
        try:
            with open(path) as f:
                texts.append((path, f.read()))
        except OSError:
            pass
    for path, text in texts:
        if path.endswith(".sources"):
            for stanza in re.split(r"\n\s*\n", text):
                fields = dict(re.findall(r"^(\S+):\s*(.*)$", stanza, re.M))
                if "bookworm" in fields.get("Suites", "").split() and \
                        "deb" in fields.get("Types", "").split():
                    return fields["URIs"].split()[0], fields.get("Components", "main")
        else:
            for m in re.finditer(r"^deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+bookworm\s+(.*)$", text, re.M):
                return m.group(1), m.group(2)
    return None


def fetch_kernel(suite="bookworm-backports"):
    """(kernel image, module folder) of the newest linux-image-amd64 in `suite`,
    unpacked under CACHE; skips when it cannot be had."""
    unpacked = os.path.join(CACHE, suite)
    found = glob.glob(os.path.join(unpacked, "boot/vmlinuz-*"))
    if not found:
        source = debian_source()
        if source is None:
            skip("no Debian bookworm source in the machine's apt configuration to take %s from"
                 % suite)
        uri, components = source
        apt = os.path.join(CACHE, "apt-" + suite)
        for folder in ("lists/partial", "archives/partial", "etc/sources.list.d"):
            os.makedirs(os.path.join(apt, folder), exist_ok=True)
        with open(os.path.join(apt, "etc/sources.list"), "w") as f:
            f.write("deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s %s\n"
                    % (uri, suite, components))
        options = ["-o", "Dir::Etc::sourcelist=" + os.path.join(apt, "etc/sources.list"),
                   "-o", "Dir::Etc::sourceparts=" + os.path.join(apt, "etc/sources.list.d"),
                   "-o", "Dir::State=" + apt, "-o", "Dir::State::lists=" + os.path.join(apt, "lists"),
                   "-o", "Dir::Cache=" + apt, "-o", "Dir::Cache::archives=" + os.path.join(apt, "archives"),
                   "-o", "Debug::NoLocking=1"]
        p = subprocess.run(["apt-get"] + options + ["update"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if p.returncode != 0:
            skip("apt-get update of %s failed:\n%s" % (suite, p.stdout[-2000:]))
        p = subprocess.run(["apt-cache"] + options + ["depends", "linux-image-amd64/" + suite],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        names = re.findall(r"Depends: (linux-image-[0-9]\S*)", p.stdout)
        if not names:
            skip("%s has no linux-image-amd64 package:\n%s" % (suite, p.stdout[-2000:]))
        package = sorted(n for n in names if "unsigned" not in n)[-1] if any(
            "unsigned" not in n for n in names) else names[-1]
        p = subprocess.run(["apt-get"] + options + ["download", package + "/" + suite],
                           cwd=os.path.join(apt, "archives"), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        debs = glob.glob(os.path.join(apt, "archives", package + "_*.deb"))
        if p.returncode != 0 or not debs:
            skip("apt-get download %s failed:\n%s" % (package, p.stdout[-2000:]))
        remove_tree(unpacked)
        subprocess.run(["dpkg-deb", "-x", debs[0], unpacked], check=True)
        for deb in debs:
            os.unlink(deb)  # the unpacked tree is the cache
        found = glob.glob(os.path.join(unpacked, "boot/vmlinuz-*"))
        if not found:
            fail("the package %s holds no kernel image" % package)
    image = sorted(found)[-1]
    release = os.path.basename(image)[len("vmlinuz-"):]
    modules = os.path.join(unpacked, "lib/modules", release)
    if not os.path.exists(os.path.join(modules, "modules.dep")):
        subprocess.run(["depmod", "-b", unpacked, release], check=True)
    return image, modules


def find_kernel():
    """The newest kernel under /boot whose modules hold vfat: (image, module folder)."""
    for image in sorted(glob.glob("/boot/vmlinuz-*"), reverse=True):
        release = image[len("/boot/vmlinuz-"):]
        modules = os.path.join("/lib/modules", release)
        if not os.access(image, os.R_OK) or not os.path.exists(os.path.join(modules, "modules.dep")):
            continue
        with open(os.path.join(modules, "modules.dep")) as f:
            if re.search(r"^kernel/fs/fat/vfat\.ko:", f.read(), re.M):
                return image, modules
    return None


def modules_in_load_order(modules, names):
    """The module files of `names` and everything they need, in load order
    (the last dependency first, as modprobe loads them). A built-in module
    has no file and is left out."""
    deps = {}
    with open(os.path.join(modules, "modules.dep")) as f:
        for text in f:
            path, _, needs = text.partition(":")
            deps[path] = needs.split()
    by_name = {os.path.basename(p).split(".ko")[0].replace("-", "_"): p for p in deps}
    order = []

    def add(path):
        if path in order:
            return
        for need in reversed(deps[path]):
            add(need)
        order.append(path)

    for name in names:
        path = by_name.get(name.replace("-", "_"))
        if path is not None:
            add(path)
    return [os.path.join(modules, p) for p in order]


def machine_kernel_with(modules, needed, disk_reason):
    """The machine's own kernel and the paths of `modules` in load order, for a
    test that reads its disk afterwards as root (`disk_reason` says why);
    skips where qemu, root, the kernel or its module `needed` is missing."""
    if shutil.which("qemu-system-x86_64") is None:
        skip("qemu-system-x86_64 is not installed (Debian: qemu-system-x86)")
    if os.geteuid() != 0:
        skip(disk_reason)
    found = find_kernel()
    if found is None:
        skip("no readable kernel under /boot with its modules "
             "(Debian: apt-get install --no-install-recommends linux-image-amd64)")
    kernel, module_folder = found
    paths = modules_in_load_order(module_folder, modules)
    if not any(os.path.basename(p).startswith(needed + ".ko") for p in paths):
        skip("the kernel %s has no %s module" % (kernel, needed))
    return kernel, paths


def copy_modules(paths, folder):
    """Copies each module into `folder` as a plain .ko (busybox insmod reads
    no compressed module); returns the names in load order."""
    os.makedirs(folder, exist_ok=True)
    names = []
    for path in paths:
        name = os.path.basename(path).split(".ko")[0] + ".ko"
        target = os.path.join(folder, name)
        if path.endswith(".xz"):
            with lzma.open(path) as src, open(target, "wb") as dst:
                shutil.copyfileobj(src, dst)
        elif path.endswith(".ko"):
            shutil.copy(path, target)
        else:
            fail("module %s: a compression this test cannot unpack" % path)
        names.append(name)
    return names


def case_line(number, folder, words, prefix=()):
    """The init script's line for one case, run in `folder` after the
    command words `prefix` (setpriv, say): its output and status into $R."""
    command = "(cd %s && exec %s)" % (shlex.quote(folder), " ".join(
        shlex.quote(w) for w in list(prefix) + ["/bin/morvex"] + list(words)))
    return "echo '@@ case %d' >> $R; %s >> $R 2>&1; echo \"@@ status $?\" >> $R" % (number, command)


def boot(kernel, initramfs, disks, extra=(), timeout=240, memory="512"):
    """Boots `kernel` with `initramfs` and the raw `disks` (vda, vdb, ...);
    returns qemu's status and the console text. Software emulation: KVM on this kind of machine
    stops in the kernel's decompressor ("emulation failure")."""
    command = ["qemu-system-x86_64", "-m", memory, "-cpu", "max", "-nographic", "-no-reboot",
               "-nic", "none", "-kernel", kernel, "-initrd", initramfs,
               "-append", "console=ttyS0 quiet panic=-1"]
    for disk in disks:
        command += ["-drive", "file=%s,format=raw,if=virtio" % disk]
    command += list(extra)
    try:
        p = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        fail("qemu did not power off within %d s; console:\n%s"
             % (timeout, (e.stdout or b"").decode("latin-1")))
    return p.returncode, p.stdout.decode("latin-1")


def libraries(program):
    """The shared libraries `program` loads, as ldd finds them."""
    p = subprocess.run(["ldd", program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       text=True)
    if p.returncode != 0:
        return []  # a static program
    return re.findall(r"(/\S+) \(0x", p.stdout)


def add_program(root, program, folder="bin", name=None):
    """`program` in `folder` of the initramfs (as `name`, or its own name),
    with the libraries it loads; busybox takes the names in /bin for its own
    applets."""
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    shutil.copy(program, os.path.join(root, folder, name or os.path.basename(program)))
    for library in libraries(program):
        target = os.path.join(root, library.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(library, target)  # the file a link names, under the link's name


def base_initramfs(root):
    """busybox, the host program with its libraries, and a passwd with nobody."""
    busybox = shutil.which("busybox")
    if busybox is None or libraries(busybox):
        fail("a static busybox is needed (Debian: busybox-static)")
    if not os.access(MORVEX, os.X_OK):
        fail("no host program at %s" % MORVEX)
    for folder in ("bin", "dev", "proc", "sys", "tmp", "etc", "modules", "mnt"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    shutil.copy(busybox, os.path.join(root, "bin/busybox"))
    add_program(root, MORVEX, name="morvex")
    with open(os.path.join(root, "etc/passwd"), "w") as f:
        f.write("root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n")
    with open(os.path.join(root, "etc/group"), "w") as f:
        f.write("root:x:0:\nnogroup:x:65534:\n")


def pack_initramfs(root, path, init_text):
    """The initramfs at `path`: the tree `root` with `init_text` as its init."""
    if shutil.which("cpio") is None:
        fail("cpio is needed to build the initramfs")
    with open(os.path.join(root, "init"), "w") as f:
        f.write(init_text)
    os.chmod(os.path.join(root, "init"), 0o755)
    names = subprocess.run(["find", "."], cwd=root, stdout=subprocess.PIPE, check=True).stdout
    with open(path, "wb") as f:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=names, stdout=f,
                       check=True)


# A sanitized build's leak checker cannot run under strace, nor its runtime
# after the race shim: the guest runs the program with both checks off.
SANITIZER_ENV = "export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"

INIT_HEAD = ["#!/bin/busybox sh",
             "/bin/busybox --install -s /bin",
             "export PATH=/usr/bin:/bin",
             "mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev",
             "R=/tmp/results; : > $R"]


def insmod_lines(names):
    return ["insmod /modules/%s 2>> $R || echo 'insmod %s failed' >> $R" % (n, n) for n in names]


def init_tail(results_disk="/dev/vdb"):
    return ["echo '@@ end' >> $R", "cat $R > %s; sync" % results_disk, "poweroff -f"]


def wait_for_disks(*disks):
    test = " || ".join("[ ! -b %s ]" % d for d in disks)
    return ["n=0; while %s; do" % test, "  n=$((n+1)); [ $n -gt 100 ] && break; sleep 0.1; done"]


def ext4_disk(path, content):
    """A 16 MiB ext4 disk image at `path` holding the tree `content`."""
    with open(path, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-d", content, path], check=True)


def read_results(path):
    with open(path, "rb") as f:
        return f.read().split(b"\0", 1)[0].decode("latin-1")


def boot_for_results(kernel, initramfs, disks, scratch, extra=(), timeout=240, memory="512"):
    """Boots as boot() does with the raw `disks` and an empty results disk
    after them, which the init fills (init_tail); returns the text it holds,
    and fails where the guest wrote no end to it. MORVEX_VM_CONSOLE set
    prints the guest's console."""
    results_disk = os.path.join(scratch, "results.img")
    with open(results_disk, "wb") as f:
        f.truncate(1 << 20)
    status, console = boot(kernel, initramfs, list(disks) + [results_disk], extra, timeout,
                           memory)
    text = read_results(results_disk)
    if "@@ end" not in text:
        fail("the VM wrote no results (qemu status %d); console:\n%s" % (status, console))
    if os.environ.get("MORVEX_VM_CONSOLE"):
        print(console)
    return text


def parse_results(text):
    """{case number: (output lines, status)}, and the lines outside any case."""
    results, stray, current = {}, [], None
    for text_line in text.split("\n"):
        m = re.fullmatch(r"@@ case (\d+)", text_line)
        if m:
            current = int(m.group(1))
            results[current] = ([], None)
        elif text_line.startswith("@@ status ") and current is not None:
            results[current] = (results[current][0], int(text_line[len("@@ status "):]))
            current = None
        elif text_line == "@@ end":
            break
        elif current is not None:
            results[current][0].append(text_line)
        elif text_line:
            stray.append(text_line)
    return results, stray
