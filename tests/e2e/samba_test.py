"""MORVEX and Samba: records packed and read back by Samba's own NDR code,
and a real smbd on loopback showing a Windows client's view."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from cases import SIGN_ON, line
from host_tree import TempTree, get_dosattrib, run, set_dosattrib
from scratch import remove_tree  # noqa: E402

try:
    from samba.dcerpc import xattr
    from samba.ndr import ndr_pack, ndr_unpack
except ImportError:
    xattr = None

CREATE_TIME = 0x01D9_0A0B_0C0D_0E0F


def record(version, attrib):
    """A user.DOSATTRIB record as Samba packs it."""
    info = {1: xattr.DosInfo1, 2: xattr.DosInfo2Old, 3: xattr.DosInfo3,
            4: xattr.DosInfo4, 5: xattr.DosInfo5}[version]()
    info.attrib = attrib
    info.create_time = CREATE_TIME
    if version in (3, 4, 5):
        info.valid_flags = 0x11
    if version == 2:
        info.name = "name.txt"
    if version in (1, 2, 3):
        info.size = 12345
    d = xattr.DOSATTRIB()
    d.version = version
    d.info = info
    d.attrib_hex = "0x%x" % attrib if version <= 3 else ""
    return ndr_pack(d)


@unittest.skipIf(xattr is None, "python3-samba is not installed")
class SambaRecords(unittest.TestCase):
    def test_every_version_read_and_changed_in_place(self):
        with TempTree() as root:
            path = os.path.join(root, "F.TXT")
            for version in (1, 2, 3, 4, 5):
                with self.subTest(version=version):
                    open(path, "w").close()
                    set_dosattrib(path, record(version, 0x80 | 0x800 if version == 5 else 0x21))
                    lines, _ = run(["f.txt"], root)
                    marks = "....." if version == 5 else "A.R.."
                    self.assertEqual(lines, [SIGN_ON, line("", "f.txt", marks)])

                    lines, _ = run(["f.txt", "+h", "+s"], root)
                    self.assertEqual(lines, [SIGN_ON, line("", "f.txt", "ASRH." if version != 5 else ".S.H.")])
                    d = ndr_unpack(xattr.DOSATTRIB, get_dosattrib(path))
                    self.assertEqual(d.version, version)
                    # Samba's own bits beyond the four stay; "normal" goes.
                    self.assertEqual(d.info.attrib, 0x806 if version == 5 else 0x27)
                    self.assertEqual(d.info.create_time, CREATE_TIME)
                    if version <= 3:
                        self.assertEqual(d.attrib_hex, "0x%x" % d.info.attrib)
                    if version in (1, 2, 3):
                        self.assertEqual(d.info.size, 12345)
                    if version == 2:
                        self.assertEqual(d.info.name, "name.txt")
                    os.remove(path)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipIf(shutil.which("smbd") is None or shutil.which("smbclient") is None,
                 "smbd and smbclient are not installed")
@unittest.skipUnless(os.geteuid() == 0, "smbd runs here as root")
class LiveSamba(unittest.TestCase):
    """smbd on 127.0.0.1 only, with its own configuration and state."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="morvex-smb-")
        cls.share = os.path.join(cls.top, "share")
        os.mkdir(cls.share)
        state = os.path.join(cls.top, "state")
        os.mkdir(state)
        cls.port = free_port()
        cls.conf = os.path.join(cls.top, "smb.conf")
        with open(cls.conf, "w") as f:
            f.write("""[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = %(port)d
  disable netbios = yes
  pid directory = %(state)s
  lock directory = %(state)s
  state directory = %(state)s
  cache directory = %(state)s
  private dir = %(state)s
  ncalrpc dir = %(state)s/ncalrpc
  log file = %(state)s/log.smbd
  map to guest = Bad User
  guest account = root
  load printers = no
  printing = bsd
  printcap name = /dev/null
[share]
  path = %(share)s
  read only = no
  guest ok = yes
  store dos attributes = yes
""" % {"port": cls.port, "state": state, "share": cls.share})
        cls.smbd = subprocess.Popen(["smbd", "--foreground", "--no-process-group",
                                     "-s", cls.conf], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        # smbd ends its whole process group: give it one of its own.
        os.killpg(cls.smbd.pid, signal.SIGTERM)
        cls.smbd.wait(timeout=10)
        remove_tree(cls.top)

    def smbclient(self, command):
        p = subprocess.run(["smbclient", "//127.0.0.1/share", "-p", str(self.port), "-N",
                            "-s", self.conf, "-c", command],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        return p.stdout.decode()

    def attributes(self, name):
        out = self.smbclient("allinfo %s" % name)
        m = re.search(r"attributes: (\S*) \((\w+)\)", out)
        self.assertIsNotNone(m, out)
        return int(m.group(2), 16)

    def test_windows_client_sees_what_morvex_set(self):
        path = os.path.join(self.share, "SET.TXT")
        open(path, "w").close()
        lines, _ = run(["set.txt", "+h", "+s", "-a"], self.share)
        self.assertEqual(lines, [SIGN_ON, line("", "set.txt", ".S.H.")])
        self.assertEqual(self.attributes("SET.TXT") & 0x27, 0x06)
        run(["set.txt", "+r", "-h"], self.share)
        self.assertEqual(self.attributes("SET.TXT") & 0x27, 0x05)

    def test_morvex_lists_what_a_client_set(self):
        path = os.path.join(self.share, "GOT.TXT")
        open(path, "w").close()
        self.smbclient("setmode GOT.TXT +h")
        self.smbclient("setmode GOT.TXT +s")
        lines, _ = run(["got.txt"], self.share)
        self.assertEqual(lines, [SIGN_ON, line("", "got.txt", ".S.H.")])
        # And a change from MORVEX keeps the record Samba made.
        before = ndr_unpack(xattr.DOSATTRIB, get_dosattrib(path)) if xattr else None
        run(["got.txt", "-h"], self.share)
        self.assertEqual(self.attributes("GOT.TXT") & 0x27, 0x04)
        if before is not None:
            after = ndr_unpack(xattr.DOSATTRIB, get_dosattrib(path))
            self.assertEqual(after.version, before.version)
            self.assertEqual(after.info.create_time, before.info.create_time)

    def test_where_morvex_and_samba_disagree(self):
        # A file without a record: MORVEX lists archive, Samba's clients see
        # no bits, so +r alone leaves them read-only and archive. A record
        # written first (-a here) makes the two agree.
        for name, first, seen in (("BARE.TXT", [], 0x21), ("FIRST.TXT", ["-a"], 0x01)):
            with self.subTest(name):
                path = os.path.join(self.share, name)
                open(path, "w").close()
                os.chmod(path, 0o644)
                self.assertEqual(self.attributes(name), 0x80)
                self.assertEqual(run([name.lower()], self.share)[0],
                                 [SIGN_ON, line("", name.lower(), "A....")])
                if first:
                    run([name.lower()] + first, self.share)
                run([name.lower(), "+r"], self.share)
                self.assertEqual(self.attributes(name) & 0x27, seen)
        # Samba shows a dot file hidden by its name (hide dot files, its
        # default); MORVEX reads the record, and its -h leaves the name.
        open(os.path.join(self.share, ".profile"), "w").close()
        self.assertEqual(run(["profil~1", "-h"], self.share)[0],
                         [SIGN_ON, line("", "profil~1", "A....")])
        self.assertEqual(self.attributes(".profile") & 0x02, 0x02)
        # Samba's 8.3 names are a hash of its own, not MORVEX's aliases.
        open(os.path.join(self.share, "quarterly report.doc"), "w").close()
        out = self.smbclient('allinfo "quarterly report.doc"')
        m = re.search(r"altname: (\S+)", out)
        self.assertIsNotNone(m, out)
        self.assertNotEqual(m.group(1).lower(), "quarte~1.doc")
        self.assertEqual(run(["quarte~1.doc"], self.share)[0],
                         [SIGN_ON, line("", "quarte~1.doc", "A....")])


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
