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
from host_tree import NOBODY, TempTree, get_dosattrib, mode_of, run, set_dosattrib, touch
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


def marks(bits):
    """The marks of a listing line for an attribute word."""
    return "".join(c if bits & b else "." for c, b in
                   (("A", 0x20), ("S", 0x04), ("R", 0x01), ("H", 0x02), ("V", 0x08)))


@unittest.skipIf(xattr is None, "python3-samba is not installed")
@unittest.skipUnless(os.geteuid() == 0, "needs root to run as another user")
class ReadOnlyInARecord(unittest.TestCase):
    def test_the_record_keeps_read_only_and_the_mode_follows_only_r(self):
        # The owner, not root: a value on a file without write bits needs
        # the owner's write bit for the moment, and the mode it had after.
        cases = [
            # mode, record, words, listed, mode after, record after
            (0o444, 0x20, [], "A....", 0o444, 0x20),
            (0o644, 0x21, [], "A.R..", 0o644, 0x21),
            (0o444, 0x20, ["+h"], "A..H.", 0o444, 0x22),
            (0o644, 0x21, ["+h"], "A.RH.", 0o644, 0x23),
            (0o444, 0x20, ["-r"], "A....", 0o644, 0x20),
            (0o644, 0x21, ["-r"], "A....", 0o644, 0x20),
            (0o644, 0x20, ["+r"], "A.R..", 0o444, 0x21),
            (0o444, 0x20, ["+r"], "A.R..", 0o444, 0x21),
        ]
        with TempTree() as root:
            path = os.path.join(root, "F.TXT")
            for mode, bits, words, marks, mode_after, bits_after in cases:
                with self.subTest(mode=oct(mode), record=hex(bits), words=words):
                    touch(path, mode)
                    set_dosattrib(path, record(5, bits))
                    os.chown(path, NOBODY, NOBODY)
                    old = os.umask(0o022)
                    try:
                        lines, status = run(["f.txt"] + words, root, user=NOBODY)
                    finally:
                        os.umask(old)
                    self.assertEqual((lines, status), ([SIGN_ON, line("", "f.txt", marks)], 0))
                    self.assertEqual(mode_of(path), mode_after)
                    after = ndr_unpack(xattr.DOSATTRIB, get_dosattrib(path))
                    self.assertEqual((after.version, after.info.attrib), (5, bits_after))
                    self.assertEqual(after.info.create_time, CREATE_TIME)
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
[permissions]
  copy = share
  map readonly = permissions
[mode]
  copy = share
  map readonly = yes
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

    def smbclient(self, command, share="share"):
        p = subprocess.run(["smbclient", "//127.0.0.1/" + share, "-p", str(self.port), "-N",
                            "-s", self.conf, "-c", command],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        return p.stdout.decode()

    def attributes(self, name, share="share"):
        """The attribute word a client of the share sees."""
        out = self.smbclient("allinfo %s" % name, share)
        m = re.search(r"attributes: (\S*) \((\w+)\)", out)
        self.assertIsNotNone(m, out)
        return int(m.group(2), 16)

    def setmode(self, name, change, share="share"):
        out = self.smbclient("setmode %s %s" % (name, change), share)
        self.assertNotIn("NT_STATUS", out)

    def test_read_only_changed_on_either_side(self):
        # A file MORVEX made read-only, which a client makes writable again:
        # smbd changes only the record, and MORVEX lists what it says. The
        # write bits stay off until MORVEX itself clears read-only.
        path = os.path.join(self.share, "RO.TXT")
        touch(path, 0o644)
        self.assertEqual(run(["ro.txt", "+r"], self.share)[0], [SIGN_ON, line("", "ro.txt", "A.R..")])
        self.assertEqual(self.attributes("RO.TXT") & 0x27, 0x21)
        self.setmode("RO.TXT", "-r")
        self.assertEqual(self.attributes("RO.TXT") & 0x27, 0x20)
        self.assertEqual(mode_of(path), 0o444)
        self.assertEqual(run(["ro.txt"], self.share)[0], [SIGN_ON, line("", "ro.txt", "A....")])
        # A change of other bits leaves the mode as it is...
        self.assertEqual(run(["ro.txt", "+h"], self.share)[0], [SIGN_ON, line("", "ro.txt", "A..H.")])
        self.assertEqual(mode_of(path), 0o444)
        self.assertEqual(self.attributes("RO.TXT") & 0x27, 0x22)
        # ...and -r gives the write bits back.
        self.assertEqual(run(["ro.txt", "-r"], self.share)[0], [SIGN_ON, line("", "ro.txt", "A..H.")])
        self.assertEqual(mode_of(path) & 0o200, 0o200)

        # Read-only a client sets MORVEX lists, and clears for the client too.
        path = os.path.join(self.share, "CL.TXT")
        touch(path, 0o644)
        self.setmode("CL.TXT", "+r")
        self.assertEqual(mode_of(path), 0o644)
        self.assertEqual(run(["cl.txt"], self.share)[0], [SIGN_ON, line("", "cl.txt", "..R..")])
        self.assertEqual(run(["cl.txt", "+r"], self.share)[0], [SIGN_ON, line("", "cl.txt", "..R..")])
        self.assertEqual(mode_of(path), 0o444)
        self.assertEqual(run(["cl.txt", "-r", "+a"], self.share)[0],
                         [SIGN_ON, line("", "cl.txt", "A....")])
        self.assertEqual(self.attributes("CL.TXT") & 0x27, 0x20)
        self.assertEqual(mode_of(path) & 0o200, 0o200)

    def test_map_readonly_changes_nothing_with_stored_attributes(self):
        # Whatever map readonly says, a client sees read-only where the
        # record holds it, and only there; MORVEX lists the same, and reads
        # the write bits only where there is no record.
        def file(name, mode, record_bits):
            path = os.path.join(self.share, name)
            touch(path, 0o644)
            if record_bits is not None:
                self.setmode(name, record_bits)
            os.chmod(path, mode)

        file("KEPT.TXT", 0o644, "+r")    # the record says read-only, the mode writable
        file("MODE.TXT", 0o444, "+a")    # the record says writable, the mode read-only
        file("BARE.TXT", 0o444, None)    # no record at all
        for share in ("share", "permissions", "mode"):
            with self.subTest(share):
                self.assertEqual(self.attributes("KEPT.TXT", share) & 0x01, 0x01)
                self.assertEqual(self.attributes("MODE.TXT", share) & 0x01, 0)
                self.assertEqual(self.attributes("BARE.TXT", share) & 0x01, 0)
                # A client's change of read-only leaves the mode as it is.
                name = "SET_%s.TXT" % share.upper()
                path = os.path.join(self.share, name)
                touch(path, 0o644)
                self.setmode(name, "+r", share)
                self.assertEqual((self.attributes(name, share) & 0x01, mode_of(path)), (0x01, 0o644))
                os.chmod(path, 0o444)
                self.setmode(name, "-r", share)
                self.assertEqual((self.attributes(name, share) & 0x01, mode_of(path)), (0, 0o444))
        self.assertEqual(run(["kept.txt"], self.share)[0], [SIGN_ON, line("", "kept.txt", "..R..")])
        self.assertEqual(run(["mode.txt"], self.share)[0], [SIGN_ON, line("", "mode.txt", "A....")])
        self.assertEqual(run(["bare.txt"], self.share)[0], [SIGN_ON, line("", "bare.txt", "A.R..")])

    def test_values_read_as_samba_reads_them(self):
        # Each value beside what a client sees in it. Where smbd finds bits,
        # MORVEX lists the same four and changes them; where it finds none
        # (80), MORVEX reads the file as one without a record and keeps the
        # value as it is.
        v2 = record(2, 0x22)
        nameless = v2[:-len(b"name.txt\0")]
        v5 = record(5, 0x22)
        unread = "Unreadable user.DOSATTRIB value, kept as it is"
        too_long = "user.DOSATTRIB value longer than Samba reads, kept as it is"
        cases = [
            (b"22", 0x22, None),
            (b"0x22junk", 0x22, None),
            (b" 0x22", 0x22, None),
            (b"0x22 ", 0x22, None),
            (b"0x22\n", 0x22, None),
            (b"0x00000000022", 0x22, None),
            (b"0x123456788", 0x00, None),
            (b"-0x22", 0x06, None),
            (b"0x", 0x00, None),
            (v2[:-1], 0x22, None),                        # a name without its NUL
            (nameless + b"\xf0\x9f\x92\xbe", 0x22, None),    # the same in four bytes of UTF-8
            (nameless + b"\xc1\x81\0", None, unread),       # "A" in two bytes, longer than UTF-8 allows
            (v5 + bytes(256 - len(v5)), 0x22, None),      # as long as smbd reads
            (v5 + bytes(257 - len(v5)), None, too_long),  # longer
            (nameless, None, unread),                     # no name at all
            (nameless + b"\xff\xfe", None, unread),       # a name that is not UTF-8
            (b"0x2\0\5", None, unread),                   # a text and a stray byte
        ]
        for i, (value, bits, reason) in enumerate(cases):
            with self.subTest(value=value[:16], length=len(value)):
                name = "VALUE%d.TXT" % i
                path = os.path.join(self.share, name)
                touch(path, 0o644)
                set_dosattrib(path, value)
                seen = self.attributes(name)
                if bits is None:
                    self.assertEqual(seen, 0x80)
                    self.assertEqual(run([name.lower()], self.share)[0],
                                     [SIGN_ON, line("", name.lower(), "A....")])
                    self.assertEqual(run([name.lower(), "+h"], self.share,
                                         errors=["morvex: %s: %s" % (name.lower(), reason)])[1], 1)
                    self.assertEqual(get_dosattrib(path), value)
                    continue
                self.assertEqual(seen & 0x27, bits)
                self.assertEqual(run([name.lower()], self.share)[0],
                                 [SIGN_ON, line("", name.lower(), marks(bits))])
                self.assertEqual(run([name.lower(), "+h", "-s"], self.share)[0],
                                 [SIGN_ON, line("", name.lower(), marks(bits & ~0x04 | 0x02))])
                self.assertEqual(self.attributes(name) & 0x27, bits & ~0x04 | 0x02)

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
