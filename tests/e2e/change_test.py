"""Change words on real files: the write bits and user.DOSATTRIB that result,
and the writes a host refuses."""

import os
import subprocess
import sys
import unittest

from cases import SIGN_ON, line
from host_tree import (mounted, NOBODY, TempTree, get_dosattrib, mode_of, run, set_dosattrib,
                       touch)


class ChangeWords(unittest.TestCase):
    def test_words_and_what_they_store(self):
        # words, start mode and value, then the marks listed, the mode and
        # the value stored.
        cases = [
            (["rh"], 0o644, None, "A.RH.", 0o444, b"0x23"),
            (["-rh"], 0o444, b"0x23", "A....", 0o644, b"0x20"),
            (["r-h"], 0o644, b"0x22", "A.R..", 0o444, b"0x21"),
            (["rh-"], 0o644, None, "A.RH.", 0o444, b"0x23"),
            (["-h", "r"], 0o644, b"0x22", "A.R..", 0o444, b"0x21"),
            (["-hr"], 0o444, b"0x23", "A....", 0o644, b"0x20"),
            (["+r-r"], 0o444, None, "A....", 0o644, b"0x20"),
            (["-r", "+r"], 0o644, None, "A.R..", 0o444, b"0x21"),
            (["RHSA"], 0o640, b"0x0", "ASRH.", 0o440, b"0x27"),
            (["-a"], 0o600, None, ".....", 0o600, b"0x0"),
            # Clearing read-only gives owner write, and group or other write where
            # they read, less the umask (022 here).
            (["-r"], 0o440, b"0x21\0", "A....", 0o640, b"0x20"),
            (["-r"], 0o400, None, "A....", 0o600, b"0x20"),
            # Other mode bits stay.
            (["+r"], 0o4755, None, "A.R..", 0o4555, b"0x21"),
            # Already as asked: still written, and listed.
            (["+a"], 0o644, b"0x20", "A....", 0o644, b"0x20"),
        ]
        with TempTree() as root:
            for words, mode, value, marks, new_mode, new_value in cases:
                with self.subTest(" ".join(words) + " from %o" % mode):
                    path = os.path.join(root, "F.TXT")
                    if os.path.exists(path):
                        os.remove(path)
                    touch(path, mode)
                    if value is not None:
                        set_dosattrib(path, value)
                    old_umask = os.umask(0o022)
                    try:
                        lines, status = run(["f.txt"] + words, root)
                    finally:
                        os.umask(old_umask)
                    self.assertEqual((lines, status), ([SIGN_ON, line("", "f.txt", marks)], 0))
                    self.assertEqual(mode_of(path), new_mode)
                    self.assertEqual(get_dosattrib(path), new_value)

    def test_invalid_word_changes_nothing(self):
        with TempTree() as root:
            touch(os.path.join(root, "A.TXT"))
            for words in (["+h", "x"], ["+h\xe9"], ["+r", "-9"]):
                with self.subTest(words):
                    lines, status = run(["*.*"] + words, root)
                    self.assertEqual((lines, status), ([SIGN_ON, "Invalid or missing parameters"], 1))
                    self.assertEqual(mode_of(os.path.join(root, "A.TXT")), 0o644)
                    self.assertIsNone(get_dosattrib(os.path.join(root, "A.TXT")))

    def test_directories_and_links_are_never_written(self):
        with TempTree() as root:
            os.mkdir(os.path.join(root, "SUB"))
            touch(os.path.join(root, "TARGET.TXT"))
            os.symlink("TARGET.TXT", os.path.join(root, "LINK"))
            lines, status = run(["*.*", "+h"], root, errors=[
                "morvex: .: Is a directory", "morvex: ..: Is a directory",
                "morvex: link: Symbolic link, never written through",
                "morvex: sub: Is a directory"])
            self.assertEqual((lines, status), ([SIGN_ON, line("", "target.txt", "A..H.")], 0))
            self.assertIsNone(get_dosattrib(os.path.join(root, "SUB")))
            self.assertEqual(get_dosattrib(os.path.join(root, "TARGET.TXT")), b"0x22")
            self.assertEqual(run(["sub", "+h"], root, errors=["morvex: sub: Is a directory"]),
                             ([SIGN_ON, "Illegal attribute change"], 1))

    def test_case_twins_change_only_the_entry_listed(self):
        with TempTree() as root:
            for d in ("Src", "src"):
                os.mkdir(os.path.join(root, d))
                touch(os.path.join(root, d, "MAIN.C"))
            touch(os.path.join(root, "README"))
            touch(os.path.join(root, "readme"))
            run(["Src\\*.c", "+h"], root)
            self.assertEqual(get_dosattrib(os.path.join(root, "Src", "MAIN.C")), b"0x22")
            self.assertIsNone(get_dosattrib(os.path.join(root, "src", "MAIN.C")))
            lines, _ = run(["readme~1", "+s"], root)
            self.assertEqual(lines, [SIGN_ON, line("", "readme~1", "AS...")])
            self.assertIsNone(get_dosattrib(os.path.join(root, "README")))
            self.assertEqual(get_dosattrib(os.path.join(root, "readme")), b"0x24")

    def test_unreadable_value_is_never_overwritten(self):
        with TempTree() as root:
            path = os.path.join(root, "ODD.TXT")
            touch(path)
            set_dosattrib(path, b"not a value")
            self.assertEqual(run(["odd.txt", "+h"], root, errors=[
                "morvex: odd.txt: Unreadable user.DOSATTRIB value, kept as it is"]), ([SIGN_ON, "Illegal attribute change"], 1))
            self.assertEqual(get_dosattrib(path), b"not a value")

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run as another user")
    def test_refused_for_another_user(self):
        with TempTree() as root:
            for name in ("A.TXT", "B.TXT", "C.TXT"):
                touch(os.path.join(root, name))
            os.chown(os.path.join(root, "B.TXT"), NOBODY, NOBODY)
            # Only B belongs to the user: the others drop out of the listing.
            refused = "morvex: %s: Operation not permitted"
            lines, status = run(["*.txt", "+r"], root, user=NOBODY,
                                errors=[refused % "a.txt", refused % "c.txt"])
            self.assertEqual((lines, status), ([SIGN_ON, line("", "b.txt", "A.R..")], 0))
            self.assertEqual(mode_of(os.path.join(root, "A.TXT")), 0o644)
            self.assertEqual(mode_of(os.path.join(root, "B.TXT")), 0o444)
            # Hidden on a read-only file of one's own still goes through.
            lines, _ = run(["b.txt", "+h"], root, user=NOBODY)
            self.assertEqual(lines, [SIGN_ON, line("", "b.txt", "A.RH.")])
            self.assertEqual(mode_of(os.path.join(root, "B.TXT")), 0o444)
            self.assertEqual(get_dosattrib(os.path.join(root, "B.TXT")), b"0x23")
            self.assertEqual(run(["[ac].txt", "-a"], root, user=NOBODY)[1], 1)
            lines, status = run(["?.txt", "-a"], root, user=NOBODY,
                                errors=[refused % "a.txt", refused % "c.txt"])
            self.assertEqual(lines, [SIGN_ON, line("", "b.txt", "..RH.")])
            self.assertEqual(run(["a.txt", "+h"], root, user=NOBODY, errors=[refused % "a.txt"]),
                             ([SIGN_ON, "Illegal attribute change"], 1))
            self.assertIsNone(get_dosattrib(os.path.join(root, "A.TXT")))

    def test_refused_on_a_read_only_mount(self):
        with TempTree() as root:
            touch(os.path.join(root, "A.TXT"))
            with mounted(["--bind", root], root):
                subprocess.run(["mount", "-o", "remount,ro,bind", root], check=True)
                self.assertEqual(run(["*.txt", "+r"], root,
                                     errors=["morvex: a.txt: Read-only file system"]),
                                 ([SIGN_ON, "Illegal attribute change"], 1))
                lines, status = run(["*.txt"], root)
                self.assertEqual((lines, status), ([SIGN_ON, line("", "a.txt", "A....")], 0))
            self.assertEqual(mode_of(os.path.join(root, "A.TXT")), 0o644)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to mount and to run as another user")
    def test_already_as_asked_is_refused_where_a_write_would_be(self):
        # The word stays the same and the write is made all the same: where
        # the host refuses it (a caller who may not change the file, a
        # read-only mount, an immutable file) the entry drops out as a refused
        # write does, and W.TXT's change time stays; elsewhere it is taken.
        with TempTree() as root:
            touch(os.path.join(root, "A.TXT"))
            touch(os.path.join(root, "W.TXT"), 0o666)
            touch(os.path.join(root, "I.TXT"))
            for name in ("W.TXT", "I.TXT"):
                set_dosattrib(os.path.join(root, name), b"0x20")
            if subprocess.run(["chattr", "+i", os.path.join(root, "I.TXT")],
                              stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("no immutable files here")
            illegal = ([SIGN_ON, "Illegal attribute change"], 1)
            refused = "morvex: %s: Operation not permitted"
            on_ro = "morvex: %s: Read-only file system"
            w_listed = ([SIGN_ON, line("", "w.txt", "A....")], 0)
            cases = [
                (["a.txt", "+a"], NOBODY, False, illegal, [refused % "a.txt"]),
                (["w.txt", "+a", "-h"], NOBODY, False, illegal, [refused % "w.txt"]),
                (["*.txt", "+a"], None, True, illegal,
                 [on_ro % "a.txt", on_ro % "i.txt", on_ro % "w.txt"]),
                (["i.txt", "+a", "-h"], None, False, illegal, [refused % "i.txt"]),
                (["a.txt", "+a"], None, False, ([SIGN_ON, line("", "a.txt", "A....")], 0), []),
                (["w.txt", "+a", "-h"], None, False, w_listed, []),
            ]
            try:
                for words, user, read_only, expected, errors in cases:
                    with self.subTest(" ".join(words), user=user, read_only=read_only):
                        with mounted(["--bind", root], root):
                            if read_only:
                                subprocess.run(["mount", "-o", "remount,ro,bind", root],
                                               check=True)
                            changed = os.lstat(os.path.join(root, "W.TXT")).st_ctime_ns
                            self.assertEqual(run(words, root, user=user, errors=errors),
                                             expected)
                            if expected is illegal or words[0] != "w.txt":
                                self.assertEqual(
                                    os.lstat(os.path.join(root, "W.TXT")).st_ctime_ns, changed)
            finally:
                subprocess.run(["chattr", "-i", os.path.join(root, "I.TXT")])
            self.assertEqual(mode_of(os.path.join(root, "W.TXT")), 0o666)
            self.assertEqual(get_dosattrib(os.path.join(root, "W.TXT")), b"0x20")
            self.assertEqual(get_dosattrib(os.path.join(root, "I.TXT")), b"0x20")

    def test_clearing_read_only_under_each_umask(self):
        # Owner write, and group or other write where they read, less the
        # umask; a umask that leaves no write bit cannot clear read-only, and
        # the file stays as it was.
        cases = [
            (0o077, 0o444, ([SIGN_ON, line("", "f.txt", "A....")], 0), 0o644, b"0x20"),
            (0o007, 0o440, ([SIGN_ON, line("", "f.txt", "A....")], 0), 0o660, b"0x20"),
            (0o277, 0o444, ([SIGN_ON, "Illegal attribute change"], 1), 0o444, b"0x21"),
            (0o222, 0o444, ([SIGN_ON, "Illegal attribute change"], 1), 0o444, b"0x21"),
        ]
        with TempTree() as root:
            path = os.path.join(root, "F.TXT")
            for mask, mode, expected, new_mode, new_value in cases:
                with self.subTest(umask="%04o" % mask, mode="%o" % mode):
                    touch(path, mode)
                    set_dosattrib(path, b"0x21")
                    old_umask = os.umask(mask)
                    try:
                        umask_refused = ["morvex: f.txt: The umask leaves no write bit to give"]
                        self.assertEqual(run(["f.txt", "-r"], root,
                                             errors=umask_refused if expected[1] else []),
                                         expected)
                    finally:
                        os.umask(old_umask)
                    self.assertEqual(mode_of(path), new_mode)
                    self.assertEqual(get_dosattrib(path), new_value)
                    os.remove(path)

    def test_file_system_without_extended_attributes(self):
        with TempTree() as root:
            with mounted(["-t", "ramfs", "none"], root):
                touch(os.path.join(root, "A.TXT"))
                # Read-only and archive live in the write bits; hidden cannot.
                self.assertEqual(run(["a.txt", "+r"], root),
                                 ([SIGN_ON, line("", "a.txt", "A.R..")], 0))
                self.assertEqual(mode_of(os.path.join(root, "A.TXT")), 0o444)
                not_stored = ["morvex: a.txt: Operation not supported"]
                for words in (["a.txt", "+h"], ["a.txt", "-a"]):
                    self.assertEqual(run(words, root, errors=not_stored),
                                     ([SIGN_ON, "Illegal attribute change"], 1))
                self.assertEqual(mode_of(os.path.join(root, "A.TXT")), 0o444)


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
