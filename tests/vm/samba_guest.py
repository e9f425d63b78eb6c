"""This machine's smbd inside a qemu guest, on the guest's loopback: its
configuration, the lines of the guest's script that start it and ask it for
an entry's attributes, and what those answers say."""

import re
import shlex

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


def smb_conf(shares):
    """/tmp/smb.conf's text, `shares` being (name, path, store dos attributes)."""
    return GLOBAL + "".join("[%s]\n  path = %s\n  read only = no\n  store dos attributes = %s\n"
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
