"""Every line is what is stored: a change is computed from the inode it is
written to, read through the descriptor the write goes through right before
the write, and a caller who may not change an entry changes nothing, not
even for a moment. Other writers act at the exact call through the race
shim, as another process might."""

import fcntl
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

from cases import SIGN_ON, line
from host_tree import (MORVEX, NOBODY, TempTree, ext4_mounted, get_dosattrib, mode_of, mounted, run,
                       set_dosattrib, touch)

SHIM = os.environ.get("MORVEX_RACE_SHIM")
POOLED = 300  # enough entries for the pool to write ahead
# The leak checker of a sanitized build cannot run under strace.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def shim_env(**values):
    env = {"LD_PRELOAD": SHIM,
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
    env.update(("MORVEX_RACE_" + k, v) for k, v in values.items())
    return env


def marks_of(row):
    return "".join(row.split()[1:])


@unittest.skipUnless(SHIM, "MORVEX_RACE_SHIM names no race shim")
class AnotherWriterAtTheCall(unittest.TestCase):
    def test_value_stored_as_the_entry_is_opened_on_coarse_timestamps(self):
        # ext4 with 128-byte inodes keeps whole seconds: the change made at
        # the open leaves the change time as it was. The word written is made
        # from what the inode holds then, and the line says what it stores.
        with ext4_mounted(["-I", "128"]) as root:
            directories = ["morvex: %s: Is a directory" % n
                           for n in (".", "..", "lost_f~1 (lost+found)")]
            cases = [("serial", ["victim", "+h"], 0, []),
                     ("pooled", ["*", "+h"], POOLED, directories)]
            for name, words, others, errors in cases:
                with self.subTest(name):
                    for i in range(others):
                        touch(os.path.join(root, "F%04d" % i))
                    victim = os.path.join(root, "VICTIM")
                    touch(victim)
                    set_dosattrib(victim, b"0x22")
                    lines, status = run(words, root, env=shim_env(
                        VALUE_PATH=victim, VALUE="0x20", AT="VICTIM"), errors=errors)
                    self.assertEqual(status, 0)
                    row = [r for r in lines if r.split()[:1] == ["victim"]]
                    self.assertEqual(row, [line("", "victim", "A..H.")])
                    self.assertEqual(get_dosattrib(victim), b"0x22")
                    for i in range(others):
                        self.assertEqual(get_dosattrib(os.path.join(root, "F%04d" % i)),
                                         b"0x22")
                    for n in os.listdir(root):
                        if n != "lost+found":
                            os.remove(os.path.join(root, n))

    def test_link_to_another_file_at_the_name_only_while_the_value_is_read(self):
        # The bits come from the inode written, never from whatever the name
        # reaches for a moment.
        with TempTree() as root:
            victim, other = os.path.join(root, "VICTIM"), os.path.join(root, "OTHER")
            touch(victim)
            touch(other)
            set_dosattrib(other, b"0x6")
            lines, status = run(["victim", "+a"], root,
                                env=shim_env(VICTIM=victim, LINK_TO=other))
            self.assertEqual((lines, status), ([SIGN_ON, line("", "victim", "A....")], 0))
            self.assertEqual(get_dosattrib(victim), b"0x20")
            self.assertEqual(get_dosattrib(other), b"0x6")
            self.assertTrue(stat.S_ISREG(os.lstat(victim).st_mode))

    def test_a_newcomer_with_the_freed_inode_number_is_never_written(self):
        # At the program's first open of the file, another program deletes it
        # and makes a new one at its name; ext4 most often hands the freed
        # number straight back. Default inodes keep a birth time, 128-byte
        # ones only a generation: either tells the newcomer from the file
        # listed, alone, among a few and where the pool writes ahead.
        cases = [("alone", 1, "f0000.txt"), ("among ten", 10, "f0005.txt"),
                 ("pooled", 600, "f0500.txt")]
        for options in ([], ["-I", "128"]):
            for what, count, name in cases:
                with self.subTest(what, mkfs=options), ext4_mounted(options) as root:
                    for i in range(count):
                        touch(os.path.join(root, "F%04d.TXT" % i))
                    victim = os.path.join(root, name.upper())
                    for _ in range(20):
                        number = os.stat(victim).st_ino
                        p = subprocess.run([os.path.abspath(MORVEX), "f*.txt", "+h"], cwd=root,
                                           env=dict(os.environ, **shim_env(RECREATE=victim)),
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           timeout=120)
                        if os.stat(victim).st_ino == number:
                            break
                    else:
                        self.skipTest("ext4 never gave the freed number back here")
                    self.assertEqual(p.stderr.decode(),
                                     "morvex: %s: No such file or directory\n" % name)
                    lines = p.stdout.decode().split("\n")
                    self.assertNotIn(name, [r.split()[0] for r in lines[1:-1] if r.strip()])
                    self.assertIsNone(get_dosattrib(victim))
                    self.assertEqual(p.returncode, 1 if count == 1 else 0)

    def test_a_change_made_after_the_read_stands(self):
        # Right after the program's first read, another program sets the
        # system bit: the word the change was computed from is gone, so the
        # write is not made and the entry drops out; the system bit stays.
        with TempTree() as root:
            victim = os.path.join(root, "a.txt")
            touch(victim)
            lines, status = run(["a.txt", "+h"], root,
                                env=shim_env(LATER_PATH=victim, LATER_VALUE="0x24"), errors=[
                                    "morvex: a.txt: Changed by another program since it was"
                                    " read; its change stands"])
            self.assertEqual((lines, status), ([SIGN_ON, "Illegal attribute change"], 1))
            self.assertEqual(get_dosattrib(victim), b"0x24")


def morvex_in(prefix, words, cwd, env=None):
    """Runs the program behind `prefix` (unshare and the like): (stdout lines,
    stderr lines, exit status)."""
    p = subprocess.run(prefix + [os.path.abspath(MORVEX)] + words, cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                       env=dict(os.environ, **(env or {})))
    return (p.stdout.decode().split("\n")[:-1], p.stderr.decode().split("\n")[:-1],
            p.returncode)


@unittest.skipUnless(os.geteuid() == 0, "needs root to mount and to own files for others")
class TheKernelDecides(unittest.TestCase):
    """An entry already as asked is written all the same: where the kernel
    refuses that write, the entry drops out as any refused write does."""

    def test_a_file_already_as_asked_gets_its_write(self):
        # The kernel, not the program, says whether a write is taken: for a
        # file already hidden, +h makes a call that changes, alone and pooled.
        if shutil.which("strace") is None:
            self.skipTest("needs strace")
        for name, words, count in [("alone", ["same.txt", "+h"], 1),
                                   ("pooled", ["*.txt", "+h"], POOLED)]:
            with self.subTest(name), TempTree() as root:
                paths = [os.path.join(root, "SAME.TXT")] + [
                    os.path.join(root, "F%04d.TXT" % i) for i in range(count - 1)]
                for path in paths:
                    touch(path)
                    set_dosattrib(path, b"0x22")
                with tempfile.NamedTemporaryFile(prefix="morvex-strace-") as log:
                    p = subprocess.run(["strace", "-f", "-qq", "-o", log.name,
                                        os.path.abspath(MORVEX)] + words, cwd=root,
                                       stdout=subprocess.PIPE, env=TRACED_ENV, timeout=120)
                    with open(log.name) as traced:
                        calls = CHANGING_CALLS.findall(traced.read())
                self.assertEqual(p.returncode, 0)
                self.assertEqual(len(calls), count)
                for path in paths:
                    self.assertEqual((mode_of(path), get_dosattrib(path)), (0o644, b"0x22"))

    def test_a_user_namespace_that_does_not_map_the_owner(self):
        # Root of a user namespace holds CAP_FOWNER there, which does not
        # reach a file whose owner the namespace does not map.
        if shutil.which("unshare") is None:
            self.skipTest("no unshare")
        with TempTree() as root:
            for name, value in (("SAME.TXT", b"0x22"), ("DIFF.TXT", None), ("MINE.TXT", b"0x22")):
                touch(os.path.join(root, name))
                if value:
                    set_dosattrib(os.path.join(root, name), value)
            for name in ("SAME.TXT", "DIFF.TXT"):
                os.chown(os.path.join(root, name), 1000, 1000)
            inside = ["unshare", "-U", "-r"]
            if morvex_in(inside, ["mine.txt"], root)[2] != 0:
                self.skipTest("no user namespaces here")
            refused = "morvex: %s: Operation not permitted"
            cases = [(["same.txt", "+h"], ["Illegal attribute change"], [refused % "same.txt"], 1),
                     (["diff.txt", "+h"], ["Illegal attribute change"], [refused % "diff.txt"], 1),
                     (["*.txt", "+h"], [line("", "mine.txt", "A..H.")],
                      [refused % "diff.txt", refused % "same.txt"], 0)]
            for words, out, errors, status in cases:
                with self.subTest(" ".join(words)):
                    self.assertEqual(morvex_in(inside, words, root),
                                     ([SIGN_ON] + out, errors, status))
            self.assertEqual(get_dosattrib(os.path.join(root, "DIFF.TXT")), None)

    def test_an_overlay_whose_upper_layer_has_no_inode_left(self):
        # Any change to a lower file copies it up first, which needs an inode
        # of the upper layer: none is left, and the write is refused.
        if shutil.which("mkfs.ext4") is None:
            self.skipTest("needs the overlay's parts")
        with TempTree() as top:
            lower, upper_fs, merged = (os.path.join(top, n) for n in ("lower", "up", "merged"))
            for d in (lower, upper_fs, merged):
                os.mkdir(d)
            touch(os.path.join(lower, "SAME.TXT"))
            set_dosattrib(os.path.join(lower, "SAME.TXT"), b"0x22")
            with mounted(["-t", "tmpfs", "-o", "nr_inodes=8,size=1m", "none"], upper_fs):
                upper, work = os.path.join(upper_fs, "upper"), os.path.join(upper_fs, "work")
                os.mkdir(upper)
                os.mkdir(work)
                options = "lowerdir=%s,upperdir=%s,workdir=%s" % (lower, upper, work)
                with mounted(["-t", "overlay", "-o", options, "overlay"], merged):
                    for i in range(64):
                        try:
                            touch(os.path.join(merged, "FILL%02d" % i))
                        except OSError:
                            break
                    with self.assertRaises(OSError):
                        os.chmod(os.path.join(merged, "SAME.TXT"), 0o644)
                    self.assertEqual(morvex_in([], ["same.txt", "+h"], merged), (
                        [SIGN_ON, "Illegal attribute change"],
                        ["morvex: same.txt: No space left on device"], 1))
                    self.assertEqual(morvex_in([], ["same.txt"], merged),
                                     ([SIGN_ON, line("", "same.txt", "A..H.")], [], 0))

    @unittest.skipUnless(SHIM, "MORVEX_RACE_SHIM names no race shim")
    def test_a_mount_made_read_only_in_the_middle_of_a_run(self):
        # Every file is hidden already; the mount turns read-only as the
        # program opens f0300.txt, where the pool writes ahead. From then on
        # each write is refused: no line says a change the mount refused.
        with TempTree() as root:
            names = ["F%04d.TXT" % i for i in range(600)]
            for n in names:
                touch(os.path.join(root, n))
                set_dosattrib(os.path.join(root, n), b"0x22")
            with mounted(["--bind", root], root):
                out, errors, status = morvex_in([], ["*.txt", "+h"], root, env=shim_env(
                    REMOUNT_RO=root, AT="F0300.TXT"))
            listed = {r.split()[0] for r in out[1:] if r.startswith(" ")}
            refused = {e.split(": ")[1] for e in errors}
            self.assertEqual(set(errors), {"morvex: %s: Read-only file system" % n
                                           for n in refused})
            self.assertIn("f0300.txt", refused)
            self.assertEqual(listed | refused, {n.lower() for n in names})
            self.assertEqual(listed & refused, set())
            self.assertEqual(status, 0 if listed else 1)


NO_PROC = ["unshare", "-m", "--propagation", "private", "sh", "-c",
           'umount -l /proc && exec "$0" "$@"']


@unittest.skipUnless(os.geteuid() == 0, "needs root for a mount namespace")
class WithoutProc(unittest.TestCase):
    """In a mount namespace without /proc each line is still of one file, read
    through a descriptor of that file, and a change is made the same way."""

    def test_listed_and_changed_without_proc(self):
        if shutil.which("unshare") is None:
            self.skipTest("no unshare")
        with TempTree() as root:
            touch(os.path.join(root, "HID.TXT"))
            set_dosattrib(os.path.join(root, "HID.TXT"), b"0x22")
            touch(os.path.join(root, "RO.TXT"), 0o444)
            os.mkdir(os.path.join(root, "SUB"))
            os.symlink("HID.TXT", os.path.join(root, "LINK.TXT"))
            os.mkfifo(os.path.join(root, "FIFO.TXT"))
            small = [line("", "fifo.txt", "....."), line("", "hid.txt", "A..H."),
                     line("", "link.txt", "A..H."), line("", "ro.txt", "A.R.."),
                     line("", "sub", ".....", directory=True)]
            if morvex_in(NO_PROC, ["nothing.txt"], root)[1] != []:
                self.skipTest("cannot leave /proc out here")
            self.assertEqual(morvex_in(NO_PROC, ["*.*"], root)[0][3:], small + ["7 files."])
            # A FIFO is reached by its O_PATH descriptor alone, which without
            # /proc takes no write: refused, and said why.
            self.assertEqual(morvex_in(NO_PROC, ["fifo.txt", "+r"], root), (
                [SIGN_ON, "Illegal attribute change"],
                ["morvex: fifo.txt: Reached only through /proc, which is not mounted"], 1))
            os.remove(os.path.join(root, "FIFO.TXT"))
            many = ["F%04d.TXT" % i for i in range(3000)]
            for n in many:
                touch(os.path.join(root, n))
            cases = [("listed", ["f*.txt"], "A...."), ("changed", ["f*.txt", "+h"], "A..H."),
                     ("listed after", ["f*.txt"], "A..H.")]
            for what, words, marks in cases:
                with self.subTest(what):
                    out, errors, status = morvex_in(NO_PROC, words, root)
                    self.assertEqual((errors, status), ([], 0))
                    self.assertEqual(out[1:], [line("", n.lower(), marks) for n in many] +
                                     ["3000 files."])
            self.assertEqual(get_dosattrib(os.path.join(root, "F0042.TXT")), b"0x22")
            # With no descriptor to spare, the name one step from the
            # directory serves, checked against the inode looked up.
            few = NO_PROC[:-1] + ['umount -l /proc && ulimit -n 4 && exec "$0" "$@"']
            self.assertEqual(morvex_in(few, ["f*.txt"], root),
                             ([SIGN_ON] + [line("", n.lower(), "A..H.") for n in many] +
                              ["3000 files."], [], 0))
            # With /proc there, and no descriptor to spare, the same.
            with_proc_few = ["sh", "-c", 'ulimit -n 4 && exec "$0" "$@"']
            self.assertEqual(morvex_in(with_proc_few, ["f*.txt"], root),
                             ([SIGN_ON] + [line("", n.lower(), "A..H.") for n in many] +
                              ["3000 files."], [], 0))
            out, errors, status = morvex_in(NO_PROC, ["ro.txt", "-r"], root)
            self.assertEqual((out, errors, status), ([SIGN_ON, line("", "ro.txt", "A....")], [], 0))


class TwoFilesExchanged(unittest.TestCase):
    def test_every_line_shows_one_of_the_two_files(self):
        # A.TXT (read-only, no value) and B.TXT (hidden) swap names without
        # pause while the program lists: each line of a.txt or b.txt shows
        # the marks of one of them, never a mix.
        marks = {"A.R..", "...H."}
        with TempTree() as root:
            a, b = os.path.join(root, "A.TXT"), os.path.join(root, "B.TXT")
            touch(a)
            touch(b)
            os.chmod(a, 0o444)
            set_dosattrib(b, b"0x2")
            swapper = subprocess.Popen([sys.executable, "-c", EXCHANGE_LOOP, a, b])
            try:
                runs = [("serial", ["?.txt"], 300, 0), ("pooled", ["?.txt"], 40, POOLED * 10),
                        ("read early", ["*.*"], 40, POOLED * 10)]
                made = 0
                for what, words, times, others in runs:
                    for i in range(made, others):
                        touch(os.path.join(root, "F%04d.DAT" % i))
                    made = max(made, others)
                    with self.subTest(what):
                        for _ in range(times):
                            lines, status = run(words, root)
                            rows = [r for r in lines[1:] if r.split()[:1] in (["a.txt"], ["b.txt"])]
                            self.assertEqual(len(rows), 2, lines[:3])
                            for row in rows:
                                self.assertIn(marks_of(row), marks, row)
            finally:
                swapper.kill()
                swapper.wait()


EXCHANGE_LOOP = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = (os.fsencode(p) for p in sys.argv[1:3])
while True:
    libc.renameat2(-100, a, -100, b, 2)
"""


# strace names fchmodat2, setxattrat and removexattrat by number where it
# does not know them.
CHANGING_CALLS = re.compile(r"^\d+\s+(setxattr|lsetxattr|fsetxattr|removexattr|lremovexattr|"
                            r"fremovexattr|setxattrat|removexattrat|chmod|fchmod|fchmodat|"
                            r"fchmodat2|syscall_0x1c4|syscall_0x1cf|syscall_0x1d2)\(", re.M)


class RefusedCaller(unittest.TestCase):
    def test_no_changing_call_on_an_entry_the_caller_may_not_change(self):
        # Root's files, writable by anyone, but not nobody's to change: the
        # run is refused before any call that changes anything, alone and
        # where the pool writes ahead.
        if os.geteuid() != 0 or shutil.which("strace") is None:
            raise unittest.SkipTest("needs root to run as nobody, and strace")
        cases = [("one file", ["r.txt", "+r"], 1), ("pooled", ["*.txt", "+r"], POOLED)]
        for name, words, count in cases:
            with self.subTest(name), TempTree() as root:
                paths = [os.path.join(root, "R.TXT")] + [
                    os.path.join(root, "F%04d.TXT" % i) for i in range(count - 1)]
                for path in paths:
                    touch(path, 0o666)
                    set_dosattrib(path, b"0x20")
                before = {p: os.lstat(p).st_ctime_ns for p in paths}
                with tempfile.NamedTemporaryFile(prefix="morvex-strace-") as log:
                    p = subprocess.run(
                        ["strace", "-f", "-qq", "-o", log.name, "setpriv",
                         "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                         os.path.abspath(MORVEX)] + words,
                        cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                        env=TRACED_ENV)
                    with open(log.name) as traced:
                        calls = CHANGING_CALLS.findall(traced.read())
                self.assertEqual(p.stdout.decode().split("\n"),
                                 [SIGN_ON, "Illegal attribute change", ""])
                self.assertEqual(p.returncode, 1)
                self.assertEqual(calls, [])
                for path in paths:
                    self.assertEqual((mode_of(path), get_dosattrib(path)), (0o666, b"0x20"))
                    self.assertEqual(os.lstat(path).st_ctime_ns, before[path])


F_SETLEASE = 1024  # fcntl's, from <linux/fcntl.h>


class LeaseHolder(unittest.TestCase):
    def test_a_file_under_a_write_lease_is_changed_through_its_path_descriptor(self):
        # An open for reading cannot be had while another holds a write lease
        # on the file: the write goes through the O_PATH descriptor instead,
        # alone and pooled, and says what it stored.
        for name, words, count in [("alone", ["l.txt", "+h"], 0), ("pooled", ["*.txt", "+h"], POOLED)]:
            with self.subTest(name), TempTree() as root:
                leased = os.path.join(root, "L.TXT")
                paths = [leased] + [os.path.join(root, "F%04d.TXT" % i) for i in range(count)]
                for path in paths:
                    touch(path)
                    set_dosattrib(path, b"0x20")
                old_handler = signal.signal(signal.SIGIO, signal.SIG_IGN)
                fd = os.open(leased, os.O_RDONLY)
                try:
                    fcntl.fcntl(fd, F_SETLEASE, fcntl.F_WRLCK)
                    lines, status = run(words, root)
                    fcntl.fcntl(fd, F_SETLEASE, fcntl.F_UNLCK)
                finally:
                    os.close(fd)
                    signal.signal(signal.SIGIO, old_handler)
                self.assertEqual(status, 0)
                self.assertIn(line("", "l.txt", "A..H."), lines)
                self.assertEqual(len([r for r in lines if r.startswith(" ")]), count + 1)
                for path in paths:
                    self.assertEqual(get_dosattrib(path), b"0x22")


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
