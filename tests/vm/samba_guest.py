"""This machine's smbd inside a qemu guest, on the guest's loopback: its
configuration, the lines of the guest's script that start it and ask it for
an entry's attributes, and what those answers say."""

import os
import re
import shlex
import shutil

import guest
from verdict import fail

PASSWORD = "morvex"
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


def boot_with_share(scratch, kernel, module_paths, disk, conf, script, init_script, extra=()):
    """Boots `kernel` with the host's root as read-only 9p, `disk` as the
    first disk and a results disk after it; the initramfs holds the modules,
    morvex, `extra` (paths copied beside it), /smb.conf and /guest.sh.
    `init_script(module_names)` is its init. Returns the results' text."""
    results_img = os.path.join(scratch, "results.img")
    with open(results_img, "wb") as f:
        f.truncate(1 << 20)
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
    guest.pack_initramfs(root, initramfs, init_script(names))
    virtfs = ["-virtfs", "local,path=/,mount_tag=hostroot,security_model=passthrough,"
              "readonly=on,multidevs=remap"]
    console = guest.boot(kernel, initramfs, [disk, results_img], virtfs)
    text = guest.read_results(results_img)
    if "@@ end" not in text:
        fail("the VM wrote no results; console:\n" + console)
    if os.environ.get("MORVEX_VM_CONSOLE"):
        print(console)
    return text
