"""morvex.exe under Wine: the shared rows, the Windows rows, the attributes
across the boundary with the Linux morvex, and the exit status as ERRORLEVEL.
Skipped (77) when morvex.exe or Wine is missing."""

import os
import subprocess
import sys
import unittest

import wine_host
from wine_host import run_exe
import cases
import wine_cases
from host_tree import MORVEX, TempTree, get_dosattrib, make_tree, mounted, run


def make_wine_tree(root, tree):
    """The shared notation, plus "NAME->TARGET" for a symbolic link."""
    plain = []
    for entry in tree:
        name, arrow, target = entry.partition("->")
        if arrow:
            os.symlink(target, os.path.join(root, name))
        else:
            plain.append(entry)
    make_tree(root, plain)


def setUpModule():
    wine_host.make_prefix()


def tearDownModule():
    wine_host.end_prefix()


class SharedRows(unittest.TestCase):
    def test_rows(self):
        for row in cases.ROWS:
            if "windows" not in row.hosts:
                continue
            with self.subTest(row.name), TempTree() as root:
                make_tree(root, row.tree)
                override = wine_cases.WINE_OUT.get(row.name)
                out = override(row.out) if override else row.out
                self.assertEqual(run_exe(row.words, root), (out, row.status))

    def test_no_stale_differences(self):
        known = {row.name for row in cases.ROWS}
        self.assertEqual(set(wine_cases.WINE_OUT) - known, set())


class WindowsRows(unittest.TestCase):
    def test_rows(self):
        for row in wine_cases.ROWS:
            with self.subTest(row.name), TempTree() as root:
                make_wine_tree(root, row.tree)
                for words, out, status in row.runs:
                    self.assertEqual(run_exe(words, root), (out, status), words)
                for name, value in row.stored.items():
                    self.assertEqual(get_dosattrib(os.path.join(root, name)), value, name)
                for name, writable in row.writable.items():
                    mode = os.stat(os.path.join(root, name)).st_mode
                    self.assertEqual(bool(mode & 0o200), writable, name)


    def test_a_pattern_in_the_extended_form(self):
        # "\\?\" before a full path, as Windows scripts write long paths.
        with TempTree() as root:
            make_tree(root, ["A.TXT"])
            prefix = "\\\\?\\Z:" + root.replace("/", "\\") + "\\"
            self.assertEqual(run_exe([prefix + "A.TXT", "+h"], root),
                             ([cases.SIGN_ON, cases.line(prefix.lower(), "a.txt", "A..H.")], 0))
            self.assertEqual(get_dosattrib(os.path.join(root, "A.TXT")), b"0x2")


class RefusedWrites(unittest.TestCase):
    def test_read_only_mount(self):
        # Every write fails there, and each failed entry is dropped unlisted.
        with TempTree() as root:
            tree, view = os.path.join(root, "tree"), os.path.join(root, "view")
            os.mkdir(tree)
            os.mkdir(view)
            make_tree(tree, ["A.TXT", "B.TXT"])
            with mounted(["--bind", tree], view):
                subprocess.run(["mount", "-o", "remount,bind,ro", view], check=True)
                self.assertEqual(run_exe(["*.TXT", "+h"], view),
                                 ([cases.SIGN_ON, "Illegal attribute change"], 1))
                self.assertEqual(run_exe(["*.TXT"], view)[1], 0)
            self.assertEqual(get_dosattrib(os.path.join(tree, "A.TXT")), None)


# A change made on one side of the boundary, then the listing on the other.
# Wine stores only hidden and system, so a file it changed lists on Linux
# without archive.
ACROSS = [
    ("hidden by morvex.exe", "windows", ["A.TXT", "+h"], "...H."),
    ("hidden and read-only by morvex.exe", "windows", ["A.TXT", "+h", "+r"], "..RH."),
    ("system by morvex.exe", "windows", ["A.TXT", "+s"], ".S..."),
    ("hidden by morvex", "linux", ["A.TXT", "+h"], "A..H."),
    ("hidden and system by morvex", "linux", ["A.TXT", "+hs"], "AS.H."),
    ("read-only by morvex", "linux", ["A.TXT", "+r"], "A.R.."),
]


class AcrossTheBoundary(unittest.TestCase):
    def test_changes_read_on_the_other_side(self):
        for name, writer, words, marks in ACROSS:
            with self.subTest(name), TempTree() as root:
                make_tree(root, ["A.TXT"])
                change = run_exe if writer == "windows" else run
                read = run if writer == "windows" else run_exe
                self.assertEqual(change(words, root)[1], 0)
                self.assertEqual(read(["A.TXT"], root),
                                 ([cases.SIGN_ON, cases.line("", "a.txt", marks)], 0))


class CommandInterpreter(unittest.TestCase):
    """Through Wine's cmd: the exit status is the ERRORLEVEL that a batch
    file tests, and a quoted pattern with blanks arrives whole."""

    def test_errorlevel(self):
        with TempTree() as root:
            make_tree(root, ["My Files/", "My Files/A.TXT"])
            exe = subprocess.run(["winepath", "-w", wine_host.MORVEX_EXE], env=wine_host.wine_env(),
                                 stdout=subprocess.PIPE, check=True).stdout.decode().strip()
            with open(os.path.join(root, "RUN.BAT"), "w", newline="\r\n") as f:
                f.write('@echo off\n"%s" "My Files\\*.TXT" > NUL\necho found %%ERRORLEVEL%%\n'
                        '"%s" "My Files\\*.ZZZ" > NUL\necho missing %%ERRORLEVEL%%\n' % (exe, exe))
            lines, _ = run_exe([], root, program=["cmd", "/c", "RUN.BAT"])
            self.assertEqual(lines, ["found 0", "missing 1"])


if __name__ == "__main__":
    if not os.path.isfile(MORVEX):
        sys.exit("the Linux morvex is missing: %s" % MORVEX)
    sys.argv[1:1] = ["-v"]
    result = unittest.main(exit=False).result
    skipped_all = result.testsRun == 0 or len(result.skipped) == result.testsRun
    sys.exit(77 if skipped_all and result.wasSuccessful() else 0 if result.wasSuccessful() else 1)
