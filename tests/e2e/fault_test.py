"""Hostile trees and faults on real file systems: entries that change while a
run goes on, values of user.DOSATTRIB nobody wrote, writes that fail, full and
read-only file systems, input at and past every length limit, and names that
must never reach the terminal as they are."""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from cases import SIGN_ON, line
from host_tree import (mounted, MORVEX, TempTree, get_dosattrib, mode_of, run, samba_v2,
                       set_dosattrib, snapshot, touch)

HOST_PATH_BUFFER = 4096
EVERY_MARK = "ASRHV"


def run_stopped(words, cwd, calls_before, mutation):
    """Runs the program under gdb, stops it when find_entry is called for the
    time numbered `calls_before` + 1, runs the shell command `mutation` in
    `cwd`, and lets the program finish. Returns (stdout lines, exit status)."""
    if shutil.which("gdb") is None:
        raise unittest.SkipTest("gdb is not installed")
    # The leak checker cannot run under a debugger; every other check can.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    with tempfile.TemporaryDirectory(prefix="morvex-gdb-") as scratch:
        out = os.path.join(scratch, "out")
        args = " ".join(shlex.quote(w) for w in words)
        p = subprocess.run(
            ["gdb", "-q", "-batch", "-nx",
             "-ex", "set disable-randomization off",
             "-ex", "break find_entry",
             "-ex", "ignore 1 %d" % calls_before,
             "-ex", "run %s > %s" % (args, shlex.quote(out)),
             "-ex", "shell cd %s && %s" % (shlex.quote(cwd), mutation),
             "-ex", "delete",
             "-ex", "continue",
             "-ex", "print $_exitcode",
             "--args", os.path.abspath(MORVEX)],
            cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        log = p.stdout.decode("latin-1")
        if "Breakpoint 1, find_entry" not in log:
            raise AssertionError("the program never stopped:\n" + log)
        status = [l for l in log.splitlines() if l.startswith("$1 = ")]
        if not status or not status[-1][5:].isdigit():
            raise AssertionError("the program did not exit:\n" + log)
        with open(out, "rb") as f:
            text = f.read().decode("latin-1")
    return text.rstrip("\n").split("\n"), int(status[-1][5:])


def largest_value(path, fill):
    """The largest value of user.DOSATTRIB the file system stores here, made
    by fill(size); None when it stores none."""
    for size in (65536, 16384, 8192, 4000, 3000, 2000, 1000):
        try:
            set_dosattrib(path, fill(size))
            return size
        except OSError:
            continue
    return None


def fill_up(root):
    """Uses up every inode of a tmpfs, then the room its values share."""
    for i in range(1000):
        try:
            touch(os.path.join(root, "FILL%d" % i))
        except OSError:
            break
    pad = 0
    for size in (512, 128, 32, 8, 1):
        while True:
            try:
                os.setxattr(os.path.join(root, "FILL0"), "user.pad%d" % pad, b"x" * size)
                pad += 1
            except OSError:
                break


class EntriesChangeDuringARun(unittest.TestCase):
    def test_entries_added_removed_renamed_or_linked_between_two_finds(self):
        # Stopped after a.txt is done: what the search read stays its listing;
        # an entry gone since reads as failed (every mark) and is not written;
        # nothing outside that listing is ever written.
        cases = [
            ("removed", "rm B.TXT",
             [line("", "b.txt", EVERY_MARK, True)], {"B.TXT": None}),
            ("renamed", "mv B.TXT Z.TXT",
             [line("", "b.txt", EVERY_MARK, True)], {"Z.TXT": None}),
            ("added", "touch BB.TXT",
             [line("", "b.txt", "A..H.")], {"B.TXT": b"0x22", "BB.TXT": None}),
            ("replaced by a link to a file elsewhere", "rm B.TXT && ln -s ../OUTSIDE B.TXT",
             [], {"../OUTSIDE": None}),
            ("replaced by a directory", "rm B.TXT && mkdir B.TXT", [], {"B.TXT": None}),
        ]
        for name, mutation, b_lines, values in cases:
            with self.subTest(name), TempTree() as top:
                root = os.path.join(top, "DIR")
                os.mkdir(root)
                touch(os.path.join(top, "OUTSIDE"))
                for n in ("A.TXT", "B.TXT", "C.TXT"):
                    touch(os.path.join(root, n))
                lines, status = run_stopped(["*.txt", "+h"], root, 1, mutation)
                self.assertEqual(lines, [SIGN_ON, line("", "a.txt", "A..H.")] + b_lines +
                                 [line("", "c.txt", "A..H."), "%d files." % (2 + len(b_lines))])
                self.assertEqual(status, 0)
                for n in ("A.TXT", "C.TXT"):
                    self.assertEqual(get_dosattrib(os.path.join(root, n)), b"0x22")
                for n, value in values.items():
                    self.assertEqual(get_dosattrib(os.path.join(root, n)), value, n)
                self.assertEqual(mode_of(os.path.join(top, "OUTSIDE")), 0o644)

    def test_another_entry_moved_onto_the_name_at_the_first_write(self):
        # The shim moves NEW onto A.TXT just as the program begins to write
        # A.TXT: the newcomer is not the inode listed, so it is left exactly
        # as it was and A.TXT drops out; the rest of the run goes on.
        shim = os.environ.get("MORVEX_RACE_SHIM")
        if not shim:
            raise unittest.SkipTest("MORVEX_RACE_SHIM names no race shim")
        cases = [
            ("a 0600 file", lambda path: touch(path, 0o600), "No such file or directory"),
            ("a directory", lambda path: (os.mkdir(path), os.chmod(path, 0o755)),
             "Is a directory"),
        ]
        for name, make_newcomer, reason in cases:
            with self.subTest(name), TempTree() as root:
                for n in ("A.TXT", "B.TXT", "C.TXT"):
                    touch(os.path.join(root, n), 0o444)
                    set_dosattrib(os.path.join(root, n), b"0x21")
                newcomer = os.path.join(root, "NEW")
                make_newcomer(newcomer)
                before = os.lstat(newcomer)
                env = {"LD_PRELOAD": shim, "MORVEX_RACE_FROM": newcomer,
                       "MORVEX_RACE_TO": os.path.join(root, "A.TXT"),
                       "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") +
                       ":verify_asan_link_order=0"}
                lines, status = run(["*.txt", "-r", "+s"], root, env=env,
                                    errors=["morvex: a.txt: " + reason])
                self.assertEqual((lines, status), ([SIGN_ON, line("", "b.txt", "AS..."),
                                                    line("", "c.txt", "AS..."), "2 files."], 0))
                after = os.lstat(os.path.join(root, "A.TXT"))
                self.assertEqual((after.st_ino, after.st_mode), (before.st_ino, before.st_mode))
                self.assertIsNone(get_dosattrib(os.path.join(root, "A.TXT")))
                self.assertEqual(mode_of(os.path.join(root, "B.TXT")), 0o644)

    def test_directory_replaced_by_a_link_during_a_run(self):
        # The search keeps the directory it read: the rest of the run reaches
        # its entries, never those of the directory the link points to.
        with TempTree() as root:
            for d in ("SUB", "OTHER"):
                os.mkdir(os.path.join(root, d))
                for n in ("A.TXT", "B.TXT", "C.TXT"):
                    touch(os.path.join(root, d, n))
            before = snapshot(os.path.join(root, "OTHER"))
            lines, status = run_stopped(["sub/*.txt", "+r"], root, 1,
                                        "mv SUB OLD && ln -s OTHER SUB")
            self.assertEqual(lines, [SIGN_ON] + [line("sub/", n, "A.R..")
                                                 for n in ("a.txt", "b.txt", "c.txt")]
                             + ["3 files."])
            self.assertEqual(status, 0)
            self.assertEqual(snapshot(os.path.join(root, "OTHER")), before)
            for n in ("A.TXT", "B.TXT", "C.TXT"):
                self.assertEqual(mode_of(os.path.join(root, "OLD", n)), 0o444, n)

    def test_entries_vanish_and_appear_while_the_pool_works_ahead(self):
        # Big enough for the calls to run ahead on threads, stopped after 100
        # entries: some removed or replaced entries were already read and
        # written ahead, others not yet. Each comes out as it was when it was
        # reached: written and listed, listed as unreadable, or dropped;
        # nothing that was not in the listing is ever written.
        count = 3000
        names = ["F%04d.TXT" % i for i in range(count)]
        removed = names[150:160] + names[2500:2510]
        replaced = {"F0200.TXT": "ln -s ../OUTSIDE F0200.TXT",
                    "F2600.TXT": "mkdir F2600.TXT", "F0300.TXT": "mkdir F0300.TXT"}
        added = ["F0150X.TXT", "F2500X.TXT", "G.TXT"]
        mutation = " && ".join(
            ["rm %s" % " ".join(removed)] +
            ["rm %s && %s" % (n, make) for n, make in replaced.items()] +
            ["touch %s" % " ".join(added)])
        with TempTree() as top:
            root = os.path.join(top, "DIR")
            os.mkdir(root)
            touch(os.path.join(top, "OUTSIDE"))
            for n in names:
                touch(os.path.join(root, n))
            lines, status = run_stopped(["*.txt", "+h"], root, 100, mutation)
            self.assertEqual(status, 0)
            listed = {}
            for row in lines[1:-1]:
                listed[row.split()[0]] = row
            self.assertEqual(lines[-1], "%d files." % len(lines[2:]))
            self.assertLessEqual(set(listed), {n.lower() for n in names})
            for n in names:
                row = listed.get(n.lower())
                if n in removed or n in replaced:
                    self.assertIn(row, (None, line("", n.lower(), "A..H."),
                                        line("", n.lower(), EVERY_MARK, True)), n)
                else:
                    self.assertEqual(row, line("", n.lower(), "A..H."), n)
                    self.assertEqual(get_dosattrib(os.path.join(root, n)), b"0x22", n)
            for n in added + ["F2600.TXT", "F0300.TXT"]:
                self.assertIsNone(get_dosattrib(os.path.join(root, n)), n)
            self.assertIsNone(get_dosattrib(os.path.join(top, "OUTSIDE")))
            self.assertEqual(mode_of(os.path.join(top, "OUTSIDE")), 0o644)


class ValuesNobodyWrote(unittest.TestCase):
    def test_huge_truncated_and_garbage_values(self):
        # A value Samba finds no attributes in reads as none and is never
        # overwritten; nor is one longer than the 256 bytes Samba reads, or
        # one a change would grow past them. A text Samba reads a number from
        # is read and written as a text.
        samba_v5 = bytes([0, 0, 5, 0, 5, 0, 0, 0, 0x11, 0, 0, 0, 0x27, 0, 0, 0]) + bytes(8)
        unread = "Unreadable user.DOSATTRIB value, kept as it is"
        too_long = "user.DOSATTRIB value longer than Samba reads, kept as it is"
        cannot_grow = "user.DOSATTRIB value too long to grow, kept as it is"
        cases = [
            ("empty", lambda n: b"", "A....", None, unread),
            ("escape sequence", lambda n: b"\x1b[2J\x1b]0;owned\x07", "A....", None, unread),
            # Cut to 32 bits, "normal" (0x80) among them, which a set bit ends.
            ("text of nine digits", lambda n: b"0x123456788", ".....", b"0x2345670a", None),
            ("text without digits", lambda n: b"0x", ".....", b"0x2", None),
            ("truncated record", lambda n: samba_v5[:-1], "A....", None, unread),
            ("record with bytes 80h-FFh", lambda n: bytes(range(0x80, 0x100)), "A....", None, unread),
            ("huge garbage", lambda n: b"\xff" * n, "A....", None, too_long),
            ("huge record", lambda n: samba_v2(0x20, n - 100), "A....", None, too_long),
            ("record of 257 bytes", lambda n: samba_v2(0x20, 192), "A....", None, too_long),
            ("record of 256 bytes", lambda n: samba_v2(0x20, 191), "A....", samba_v2(0x22, 191), None),
            # Its text is empty, as Samba leaves it where the attributes are
            # not valid; the change writes them there.
            ("record of 256 bytes that would grow", lambda n: samba_v2(0x20, 195, b""), "A....", None,
             cannot_grow),
        ]
        with TempTree() as root:
            probe = os.path.join(root, "PROBE")
            touch(probe)
            huge = largest_value(probe, lambda n: b"\xff" * n)
            if huge is None:
                raise unittest.SkipTest("no user.DOSATTRIB on this file system")
            for name, value_of, marks, changed, reason in cases:
                with self.subTest(name):
                    path = os.path.join(root, "F.TXT")
                    if os.path.exists(path):
                        os.remove(path)
                    touch(path)
                    value = value_of(huge)
                    set_dosattrib(path, value)
                    self.assertEqual(run(["f.txt"], root), ([SIGN_ON, line("", "f.txt", marks)], 0))
                    lines, status = run(["f.txt", "+h"], root,
                                        errors=["morvex: f.txt: " + reason] if reason else [])
                    if changed is None:
                        self.assertEqual((lines, status), ([SIGN_ON, "Illegal attribute change"], 1))
                        self.assertEqual(get_dosattrib(path), value)
                    else:
                        self.assertEqual(lines[0], SIGN_ON)
                        self.assertEqual(status, 0)
                        self.assertEqual(get_dosattrib(path), changed)
                    self.assertEqual(mode_of(path), 0o644)


class FailedWrites(unittest.TestCase):
    def test_one_write_fails_in_the_middle_of_a_run(self):
        # The entry whose write fails drops out and is left as it was; the
        # others before and after it are written.
        def immutable(path):
            if subprocess.run(["chattr", "+i", path], stderr=subprocess.DEVNULL).returncode:
                raise unittest.SkipTest("no immutable files here")

        cases = [
            ("immutable file", immutable, "Operation not permitted"),
            ("value nobody can read", lambda path: set_dosattrib(path, b"\x01garbage"),
             "Unreadable user.DOSATTRIB value, kept as it is"),
        ]
        for name, refuse, reason in cases:
            with self.subTest(name), TempTree() as root:
                for n in ("A.TXT", "B.TXT", "C.TXT"):
                    touch(os.path.join(root, n))
                middle = os.path.join(root, "B.TXT")
                refuse(middle)
                before = get_dosattrib(middle)
                try:
                    lines, status = run(["*.txt", "+r", "+s"], root,
                                        errors=["morvex: b.txt: " + reason])
                finally:
                    subprocess.run(["chattr", "-i", middle], stderr=subprocess.DEVNULL)
                self.assertEqual((lines, status), ([SIGN_ON, line("", "a.txt", "ASR.."),
                                                    line("", "c.txt", "ASR.."), "2 files."], 0))
                self.assertEqual(mode_of(middle), 0o644)
                self.assertEqual(get_dosattrib(middle), before)
                for n in ("A.TXT", "C.TXT"):
                    self.assertEqual(mode_of(os.path.join(root, n)), 0o444)
                    self.assertEqual(get_dosattrib(os.path.join(root, n)), b"0x25")

    def test_full_file_system(self):
        # No room for a value: each change that needs one is refused and the
        # file keeps its mode and value; one that needs only the mode succeeds.
        with TempTree() as root:
            with mounted(["-t", "tmpfs", "-o", "size=1m,nr_inodes=16,mode=755", "none"], root):
                try:
                    set_dosattrib(root, b"0x0")
                except OSError:
                    raise unittest.SkipTest("tmpfs without user extended attributes")
                os.removexattr(root, "user.DOSATTRIB")
                touch(os.path.join(root, "NEW.TXT"))
                touch(os.path.join(root, "RO.TXT"), 0o444)
                set_dosattrib(os.path.join(root, "RO.TXT"), b"0x21")
                touch(os.path.join(root, "KEPT.TXT"))
                set_dosattrib(os.path.join(root, "KEPT.TXT"), b"0x21")
                fill_up(root)
                before = snapshot(root)
                full = "morvex: %s: No space left on device"
                cases = [
                    (["new.txt", "+h"], [SIGN_ON, "Illegal attribute change"], 1, ["new.txt"]),
                    # Clearing read-only opens the file before the value is
                    # written; when the value fails, the mode goes back.
                    (["ro.txt", "-r"], [SIGN_ON, "Illegal attribute change"], 1, ["ro.txt"]),
                    (["*.txt", "+h"], [SIGN_ON, "Illegal attribute change"], 1,
                     ["kept.txt", "new.txt", "ro.txt"]),
                    # Nothing to write: listed as asked.
                    (["ro.txt", "+r"], [SIGN_ON, line("", "ro.txt", "A.R..")], 0, []),
                ]
                for words, out, status, refused in cases:
                    with self.subTest(" ".join(words)):
                        self.assertEqual(run(words, root, errors=[full % n for n in refused]),
                                         (out, status))
                        self.assertEqual(snapshot(root), before)
                self.assertEqual(run(["kept.txt", "+r"], root),
                                 ([SIGN_ON, line("", "kept.txt", "A.R..")], 0))
                self.assertEqual(mode_of(os.path.join(root, "KEPT.TXT")), 0o444)

    def test_file_system_remounted_read_only(self):
        with TempTree() as root:
            with mounted(["-t", "tmpfs", "-o", "size=1m,mode=755", "none"], root):
                for n in ("A.TXT", "B.TXT"):
                    touch(os.path.join(root, n))
                set_dosattrib(os.path.join(root, "B.TXT"), b"0x22")
                subprocess.run(["mount", "-o", "remount,ro", root], check=True)
                before = snapshot(root)
                self.assertEqual(run(["*.txt", "-h", "+r"], root, errors=[
                    "morvex: %s.txt: Read-only file system" % n for n in "ab"]),
                                 ([SIGN_ON, "Illegal attribute change"], 1))
                self.assertEqual(snapshot(root), before)
                self.assertEqual(run(["*.txt"], root),
                                 ([SIGN_ON, line("", "a.txt", "A...."), line("", "b.txt", "A..H."),
                                   "2 files."], 0))


class KilledRuns(unittest.TestCase):
    def test_killed_while_writes_run_ahead(self):
        # Killed at some moment of a run whose writes run ahead on threads:
        # each file reads as it was or as asked, never anything between, and
        # the next run finishes the change.
        names = ["F%04d.TXT" % i for i in range(3000)]
        with TempTree() as root:
            for n in names:
                touch(os.path.join(root, n))
            change = [(["+r", "+h"], "A....", "A.RH."), (["-r", "-h"], "A.RH.", "A....")]
            for k, delay in enumerate((0.003, 0.004, 0.005, 0.006, 0.008, 0.010)):
                words, before, asked = change[k % 2]
                with self.subTest(words=words, delay=delay):
                    p = subprocess.Popen([os.path.abspath(MORVEX), "*.txt"] + words, cwd=root,
                                         stdout=subprocess.DEVNULL)
                    time.sleep(delay)
                    p.kill()
                    p.wait()
                    lines, _ = run(["*.txt"], root)
                    marks = {row.split()[0]: "".join(row.split()[1:]) for row in lines[1:-1]}
                    self.assertEqual(len(marks), len(names))
                    self.assertLessEqual(set(marks.values()), {before, asked})
                    lines, status = run(["*.txt"] + words, root)
                    self.assertEqual(status, 0)
                    self.assertEqual(lines[-1], "%d files." % len(names))
                    self.assertEqual({"".join(row.split()[1:]) for row in lines[1:-1]}, {asked})


class BadInput(unittest.TestCase):
    def test_patterns_at_and_past_the_path_buffer(self):
        # "./" repeated makes a long DOS path to a short host path. A pattern
        # that fills the buffer is searched; one more byte is a path DOS could
        # not hold. A found name that makes the path too long reads as failed.
        def pattern(length, name):
            steps = (length - len("SUB/") - len(name)) // 2
            p = "SUB/" + "./" * steps + name
            self.assertEqual(len(p), length)
            return p

        limit = HOST_PATH_BUFFER - 1
        with TempTree() as root:
            os.mkdir(os.path.join(root, "SUB"))
            for n in ("A.TXT", "AB.TXT"):
                touch(os.path.join(root, "SUB", n))
            under = pattern(limit - 1, "A*.TXT")
            at = pattern(limit, "A.TXT")
            prefix = at[:-len("A.TXT")]
            shown, shown_under = prefix.lower(), under[:-6].lower()
            cases = [
                ([under], [line(shown_under, "a.txt", "A...."),
                           line(shown_under, "ab.txt", "A...."), "2 files."], 0),
                ([at], [line(shown, "a.txt", "A....")], 0),
                ([pattern(limit + 1, "AB.TXT")], ["File not found"], 1),
                ([pattern(limit + 2, "A.TXT"), "+h"], ["File not found"], 1),
                (["SUB/" + "x" * 300 + "/*.*"], ["File not found"], 1),
                (["./" * 50000 + "*.*"], ["File not found"], 1),
                # Found in the prefix of `at`, a.txt makes a path of 4095
                # bytes and ab.txt one of 4096.
                ([prefix + "*.TXT"], [line(shown, "a.txt", "A...."),
                                      line(shown, "ab.txt", EVERY_MARK, True), "2 files."], 0),
                ([prefix + "*.TXT", "+h"], [line(shown, "a.txt", "A..H."),
                                            line(shown, "ab.txt", EVERY_MARK, True), "2 files."], 0),
            ]
            too_long = ["morvex: %sab.txt: File name too long" % shown]
            unread = line(shown, "ab.txt", EVERY_MARK, True)
            for words, out, status in cases:
                with self.subTest(len(words[0])):
                    self.assertEqual(run(words, root, errors=too_long if out[1:2] == [unread] else []),
                                     ([SIGN_ON] + out, status))
            self.assertIsNone(get_dosattrib(os.path.join(root, "SUB", "AB.TXT")))

    def test_names_that_would_drive_a_terminal(self):
        # Every line is plain printable ASCII whatever bytes the host names
        # hold, and a change reaches each of them.
        names = ["\x1b[2J\x1b[H.txt", "new\nline", "ret\rurn", "bell\x07", "\x9b31m.csi",
                 "del\x7f", "tab\there.txt", "\xff\xfe", "caf\u00e9", "-rf", "%s%n.%u"]
        with TempTree() as root:
            for n in names:
                touch(os.path.join(root, n))
            for words in (["*.*"], ["*.*", "+h"]):
                with self.subTest(words):
                    p = subprocess.run([os.path.abspath(MORVEX)] + words, cwd=root,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    # Only "." and ".." are refused, as directories.
                    said = b"morvex: .: Is a directory\nmorvex: ..: Is a directory\n"
                    self.assertEqual((p.stderr, p.returncode), (said if "+h" in words else b"", 0))
                    out = p.stdout.decode("latin-1").split("\n")
                    self.assertEqual(out[-1], "")
                    for l in out[:-1]:
                        self.assertTrue(all(0x20 <= ord(c) < 0x7F for c in l), repr(l))
                    listed = len(names) + (2 if len(words) == 1 else 0)
                    self.assertEqual(out[-2], "%d files." % listed)
            for n in names:
                self.assertEqual(get_dosattrib(os.path.join(root, n)), b"0x22", repr(n))

    def test_bytes_80h_to_ffh_in_patterns_and_words(self):
        with TempTree() as root:
            os.mkdir(os.path.join(root, "caf\u00e9"))
            touch(os.path.join(root, "caf\u00e9", "A.TXT"))
            touch(os.path.join(root, "B.TXT"))
            enc = lambda s: os.fsdecode(s)  # noqa: E731
            cases = [
                # Only ASCII letters fold: the prefix keeps its UTF-8 é (C3h
                # A9h), 5 characters in 20 columns, and reaches the directory.
                ([enc(b"CAF\xc3\xa9/*.txt"), "+h"],
                 [SIGN_ON, line("caf\u00e9/", "a.txt", "A..H.").encode().decode("latin-1")], 0),
                ([enc(b"\xc1*.*")], [SIGN_ON, "File not found"], 1),
                ([enc(b"B.T\xd8T")], [SIGN_ON, "File not found"], 1),
                # A letter with the top bit set is no change letter.
                (["*.*", enc(b"+\xd2")], [SIGN_ON, "Invalid or missing parameters"], 1),
                (["*.*", enc(b"+\xf2")], [SIGN_ON, "Invalid or missing parameters"], 1),
                (["*.*", "+r", enc(b"\xad\xab")], [SIGN_ON, "Invalid or missing parameters"], 1),
            ]
            for words, out, status in cases:
                with self.subTest(words):
                    self.assertEqual(run(words, root), (out, status))
            self.assertEqual(get_dosattrib(os.path.join(root, "caf\u00e9", "A.TXT")), b"0x22")
            self.assertIsNone(get_dosattrib(os.path.join(root, "B.TXT")))
            self.assertEqual(mode_of(os.path.join(root, "B.TXT")), 0o644)

    def test_ten_thousand_change_words(self):
        with TempTree() as root:
            path = os.path.join(root, "F.TXT")
            touch(path)
            words = ["+r", "-r"] * 4999 + ["+h", "-a"]
            self.assertEqual(run(["f.txt"] + words, root),
                             ([SIGN_ON, line("", "f.txt", "...H.")], 0))
            self.assertEqual((mode_of(path), get_dosattrib(path)), (0o644, b"0x2"))
            # One bad word anywhere among them changes nothing at all.
            words[5000] = "+x"
            self.assertEqual(run(["f.txt", "+r"] + words, root),
                             ([SIGN_ON, "Invalid or missing parameters"], 1))
            self.assertEqual((mode_of(path), get_dosattrib(path)), (0o644, b"0x2"))


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
