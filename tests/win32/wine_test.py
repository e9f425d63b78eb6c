"""morvex.exe under Wine: the shared rows, the Windows rows, the attributes
across the boundary with the Linux morvex, and the exit status as ERRORLEVEL.
Skipped (77) when morvex.exe or Wine is missing."""

import os
import signal
import subprocess
import sys
import time
import unittest

import wine_host
from wine_host import run_console, run_exe
import cases
import wine_cases
from host_tree import (MORVEX, TempTree, ext4_mounted, get_dosattrib, make_tree, mounted, run,
                       set_dosattrib)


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
                for words, out, status, *errors in row.runs:
                    self.assertEqual(run_exe(words, root, errors=errors[0] if errors else ()),
                                     (out, status), words)
                for name, value in row.stored.items():
                    self.assertEqual(get_dosattrib(os.path.join(root, name)), value, name)
                for name, writable in row.writable.items():
                    mode = os.stat(os.path.join(root, name)).st_mode
                    self.assertEqual(bool(mode & 0o200), writable, name)


    def test_a_pattern_in_the_extended_form(self):
        # "\\?\" or "\\.\" before a full path, as Windows scripts write long
        # paths; "/" separates there as everywhere.
        for form, separator in (("\\\\?\\Z:%s\\", "\\"), ("//?/Z:%s/", "/"), ("//./Z:%s/", "/")):
            with self.subTest(form), TempTree() as root:
                make_tree(root, ["A.TXT"])
                prefix = form % root.replace("/", separator)
                self.assertEqual(run_exe([prefix + "*.TXT", "+h"], root),
                                 ([cases.SIGN_ON, cases.line(prefix.lower(), "a.txt", "A..H.")], 0))
                self.assertEqual(get_dosattrib(os.path.join(root, "A.TXT")), b"0x2")


class TypedBack(unittest.TestCase):
    """Every <dir> line can be typed back: each name the listing shows
    reaches the folder of that line, also where Windows would find another
    by it (a name that differs only in case, or a short name Wine gives two
    folders). Each folder holds one file of its own, which tells them apart;
    which folder takes which name is the listing's. The same names typed
    after a ".." from inside one of the folders reach the same folders."""

    TREES = [
        ("names that differ only in case", {"Readme": "A.TXT", "readme": "B.TXT"}),
        ("one short name of Wine's for two", {"Long Folder": "C.TXT", "long folder": "D.TXT"}),
        ("upper and lower case 8.3 names", {"GAMES": "E.TXT", "games": "F.TXT"}),
    ]

    def test_each_line_reaches_its_folder(self):
        for name, folders in self.TREES:
            with self.subTest(name), TempTree() as root:
                make_tree(root, [f + "/" for f in folders] +
                          [f + "/" + n for f, n in folders.items()])
                lines, _ = run_exe(["*.*"], root)
                shown = [l[20:34].strip() for l in lines if "<dir>" in l]
                shown = [n for n in shown if n not in (".", "..")]
                self.assertEqual(len(shown), len(folders), lines)
                reached = []
                inside = os.path.join(root, list(folders)[-1])
                for dir_name in shown:
                    out, status = run_exe([dir_name + "\\*.TXT", "+h"], root)
                    self.assertEqual(status, 0, out)
                    reached.append(out[1][20:34].strip())
                    out, _ = run_exe(["..\\" + dir_name + "\\*.TXT"], inside)
                    self.assertEqual(out[1][20:34].strip(), reached[-1], dir_name)
                self.assertEqual(sorted(reached), sorted(n.lower() for n in folders.values()))
                for folder, file_name in folders.items():
                    self.assertEqual(get_dosattrib(os.path.join(root, folder, file_name)), b"0x2")


def shown_in_code_page(text):
    """The text as a pipe receives it: "?" for what the code page lacks."""
    return text.encode(wine_host.output_codec, "replace").decode(wine_host.output_codec)


class WordsNotText(unittest.TestCase):
    """A word with an unpaired surrogate, as CreateProcessW passes it, never
    turns into the name it resembles: "d\\uD800" is not "d\\uFFFD"."""

    CASES = [
        ("a pattern finds nothing", ["d\\uD800\\*.*", "+h"], [cases.SIGN_ON, "File not found"], 1),
        ("a change word is invalid", ["d\\uFFFD\\*.*", "+h\\uD800"],
         [cases.SIGN_ON, "Invalid or missing parameters"], 1),
        ("the same words as text", ["d\\uFFFD\\*.TXT", "+h"],
         [cases.SIGN_ON, cases.line("d\ufffd\\", "a.txt", "A..H.")], 0),
    ]

    def test_words(self):
        for name, words, out, status in self.CASES:
            with self.subTest(name), TempTree() as root:
                make_tree(root, ["d\ufffd/", "d\ufffd/A.TXT"])
                expect_hidden = status == 0
                self.assertEqual(run_exe(words, root, program=[wine_host.WIDE_LAUNCH,
                                                               wine_host.MORVEX_EXE]),
                                 ([shown_in_code_page(l) for l in out], status))
                self.assertEqual(get_dosattrib(os.path.join(root, "d\ufffd/A.TXT")),
                                 b"0x2" if expect_hidden else None)


def wine_process_in(root):
    """The pid of the morvex.exe process working in `root`, or None. Wine
    names the process after the program; it may run it in another process
    than the one started (through start.exe)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (os.readlink("/proc/%s/cwd" % pid) == root and
                    open("/proc/%s/comm" % pid).read().strip() == "morvex.exe"):
                return int(pid)
        except OSError:
            continue
    return None


# What morvex.exe says of an entry whose name another entry holds now.
REPLACED = b"Replaced by another entry since it was listed."


class EntriesChangedDuringTheRun(unittest.TestCase):
    """A watcher stops morvex.exe once it has written the first file, puts
    another file where XXX.TXT was, makes YYY.TXT read-only and puts a
    directory where ZZZ.TXT was, and lets it go on. Each entry is read when
    the command reaches it, and written only if it is still the entry
    listed: YYY.TXT stays read-only under +s, and neither the new file nor
    the directory is written or listed."""

    FILES = ["F%04d.TXT" % i for i in range(2000)]

    def test_changes_made_after_the_search_started(self):
        with TempTree() as root:
            make_tree(root, self.FILES + ["XXX.TXT", "XXX.NEW", "YYY.TXT", "ZZZ.TXT"])
            first = os.path.join(root, self.FILES[0])
            p = subprocess.Popen(["wine", wine_host.MORVEX_EXE, "*.TXT", "+s"], cwd=root,
                                 env=wine_host.wine_env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            while get_dosattrib(first) is None:
                self.assertIsNone(p.poll(), "morvex.exe ended before it wrote %s" % first)
                time.sleep(0.0005)
            pid = wine_process_in(root)
            self.assertIsNotNone(pid)
            if pid is not None:
                os.kill(pid, signal.SIGSTOP)
            try:
                # Made before the old one goes, so that it is another inode.
                os.rename(os.path.join(root, "XXX.NEW"), os.path.join(root, "XXX.TXT"))
                os.chmod(os.path.join(root, "YYY.TXT"), 0o444)
                os.remove(os.path.join(root, "ZZZ.TXT"))
                os.mkdir(os.path.join(root, "ZZZ.TXT"))
            finally:
                if pid is not None:
                    os.kill(pid, signal.SIGCONT)
            out, err = p.communicate(timeout=wine_host.WINE_TIMEOUT)
            self.assertEqual(err, b"morvex: xxx.txt: " + REPLACED + b"\r\n"
                                  b"morvex: zzz.txt: " + REPLACED + b"\r\n")
            lines = out.decode(wine_host.output_codec).split("\r\n")
            self.assertEqual(lines[-3:], [cases.line("", "yyy.txt", "ASR.."), "2001 files.", ""])
            self.assertFalse(any("xxx" in l or "zzz" in l for l in lines))
            self.assertEqual(get_dosattrib(os.path.join(root, "XXX.TXT")), None)
            self.assertEqual(os.stat(os.path.join(root, "YYY.TXT")).st_mode & 0o222, 0)
            self.assertEqual(get_dosattrib(os.path.join(root, "ZZZ.TXT")), None)


HOOKED = os.path.join(os.path.dirname(wine_host.MORVEX_EXE), "morvex_hooked.exe")


def run_paused(words, root, moment, act, hook_env=None):
    """Runs morvex_hooked.exe, stopped once at `moment` (tests/win32/attr_hook.cpp)
    while act() changes the tree; returns (stdout as lines, exit status,
    standard error as lines)."""
    gate = os.path.join(os.path.dirname(root), os.path.basename(root) + ".gate")
    env = dict(wine_host.wine_env(), MORVEX_HOOK_PAUSE=moment, MORVEX_HOOK_GATE=gate,
               **(hook_env or {}))
    p = subprocess.Popen(["wine", HOOKED] + words, cwd=root, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + wine_host.WINE_TIMEOUT
        while not os.path.exists(gate):
            if p.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("morvex_hooked.exe never reached the moment " + moment)
            time.sleep(0.005)
        act()
    finally:
        if os.path.exists(gate):
            os.remove(gate)
        out, err = p.communicate(timeout=wine_host.WINE_TIMEOUT)
    return (out.decode(wine_host.output_codec).split("\r\n")[:-1], p.returncode,
            err.decode(wine_host.output_codec).split("\r\n")[:-1])


def set_read_only_and_system(path):
    os.chmod(path, 0o444)
    set_dosattrib(path, b"0x4")


def make_anew_with_the_same_number(path):
    number = os.stat(path).st_ino
    os.remove(path)
    open(path, "w").close()
    assert os.stat(path).st_ino == number, "the volume gave the new file another number"


class ChangedAtTheMoment(unittest.TestCase):
    """Another program acts while morvex.exe is stopped at a moment of its
    run: after the directory read, or right before the write. A file made
    anew in that moment is never written, though the volume gives it the old
    one's number (ext4 does at once, as FAT gives the old entry's place), and
    another program's change of the four bits stands. Each moment once with
    nothing done, to show that the stop alone changes nothing. The hook also
    plays a FAT volume of Windows, where the new file takes the old one's
    place, its ID, and its creation time (tunnelling): its write time still
    tells it apart."""

    WRITTEN = ([cases.SIGN_ON, cases.line("", "a.txt", "A..H.")], 0, [])
    NOT_LISTED = [cases.SIGN_ON, "Illegal attribute change"]
    DROPPED_NEW = (NOT_LISTED, 1, ["morvex: a.txt: " + REPLACED.decode()])
    DROPPED_CHANGED = (NOT_LISTED, 1, [
        "morvex: a.txt: Changed by another program since it was read; its change stands."])
    FAT = {"MORVEX_HOOK_FILE_SYSTEM": "FAT32", "MORVEX_HOOK_TUNNEL": "1"}
    # (case, moment, what the other program does to A.TXT, the volume the
    #  hook plays, what morvex.exe prints, its status and what it says on
    #  standard error, then A.TXT's user.DOSATTRIB and owner write bit)
    CASES = [
        ("nothing done after the directory read", "open", None, None, WRITTEN, b"0x2", True),
        ("made anew after the directory read", "open", make_anew_with_the_same_number, None,
         DROPPED_NEW, None, True),
        ("nothing done before the write", "write", None, None, WRITTEN, b"0x2", True),
        ("read-only and system set before the write", "write", set_read_only_and_system, None,
         DROPPED_CHANGED, b"0x4", False),
        ("FAT: nothing done after the directory read", "open", None, FAT, WRITTEN, b"0x2", True),
        ("FAT: made anew in the old place with the old creation time", "open",
         make_anew_with_the_same_number, FAT, DROPPED_NEW, None, True),
    ]

    def test_cases(self):
        # A volume of its own, where a freed inode number is the next one given.
        with ext4_mounted() as root:
            for name, moment, act, hook_env, result, stored, writable in self.CASES:
                with self.subTest(name):
                    path = os.path.join(root, "A.TXT")
                    open(path, "w").close()
                    try:
                        self.assertEqual(run_paused(["A.TXT", "+h"], root, moment,
                                                    lambda: act and act(path), hook_env),
                                         result)
                        self.assertEqual(get_dosattrib(path), stored)
                        self.assertEqual(bool(os.stat(path).st_mode & 0o200), writable)
                    finally:
                        os.remove(path)


# Text beyond ASCII in the prefix: a console shows it as typed; a file or a
# pipe gets it in the console's code page, "?" for what that page lacks.
# The characters are chosen so that the command's fold leaves their bytes
# alone.
TEXT_DIRS = ["\u221e", "\u65e5\u672c", "x\u2591y"]
# Characters code page 437 lacks whose best fit there is a quote, a
# backslash, a redirection, a pipe, a slash, an ampersand, a percent sign or
# a plain letter; and one beyond the BMP, a surrogate pair, which is still
# one character, one "?".
NO_BEST_FIT_DIRS = ["q%sq" % c for c in
                    "\uff02\uff3c\uff1e\uff5c\u2215\uff06\uff05\u0100\u0142"] + ["d\U0001f600x"]


class OutputText(unittest.TestCase):
    def test_console_shows_the_prefix_as_typed(self):
        for name in TEXT_DIRS:
            with self.subTest(name), TempTree() as root:
                make_tree(root, [name + "/", name + "/A.TXT"])
                self.assertEqual(run_console([wine_host.MORVEX_EXE, name + "\\A.TXT"], root),
                                 [cases.SIGN_ON, cases.line(name + "\\", "a.txt", "A....").rstrip()])

    def test_reasons_in_the_code_page(self):
        # A refusal names the folder by its long name on standard error, in
        # the same code page and with the same "?".
        for name in NO_BEST_FIT_DIRS:
            with self.subTest(name), TempTree() as root:
                make_tree(root, [name + "/"])
                p = subprocess.run(["wine", wine_host.MORVEX_EXE, name, "+h"], cwd=root,
                                   env=wine_host.wine_env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
                said = p.stderr.decode(wine_host.output_codec)
                self.assertEqual(said.count("\r\n"), 1, said)
                self.assertIn(shown_in_code_page(name), said)

    def test_redirected_in_the_code_page(self):
        for name in TEXT_DIRS + NO_BEST_FIT_DIRS:
            with self.subTest(name), TempTree() as root:
                make_tree(root, [name + "/", name + "/A.TXT"])
                p = subprocess.run(["wine", wine_host.MORVEX_EXE, name + "\\A.TXT"], cwd=root,
                                   env=wine_host.wine_env(), stdout=subprocess.PIPE)
                # Each "?" takes its one column.
                shown = shown_in_code_page(name + "\\")
                text = "%s\r\n%s\r\n" % (cases.SIGN_ON, cases.line(shown, "a.txt", "A...."))
                self.assertEqual(p.stdout, text.encode(wine_host.output_codec))


class WordWritten(unittest.TestCase):
    """The set of attributes each write sends, seen by a hook on the call
    (tests/win32/attr_hook.cpp), which also makes the entry report the bits
    Wine never keeps: only read-only, hidden, system and archive change."""

    CASES = [
        ("hidden set, not indexed kept", 0x2000, ["A.TXT", "+h"], "A..H.", ["0x2022"]),
        ("archive cleared, offline and temporary kept", 0x1100, ["A.TXT", "-a"], ".....",
         ["0x1100"]),
        ("nothing left: normal", 0, ["A.TXT", "-a"], ".....", ["0x80"]),
        ("compressed and sparse, which no set changes, not sent", 0xA00, ["A.TXT", "+s"],
         "AS...", ["0x24"]),
    ]

    def test_words(self):
        hooked = os.path.join(os.path.dirname(wine_host.MORVEX_EXE), "morvex_hooked.exe")
        for name, extra, words, marks, written in self.CASES:
            with self.subTest(name), TempTree() as root:
                make_tree(root, ["A.TXT"])
                log = os.path.join(root, "..", os.path.basename(root) + ".log")
                env = dict(MORVEX_HOOK_EXTRA="%x" % extra, MORVEX_HOOK_LOG=log)
                try:
                    p = subprocess.run(["wine", hooked] + words, cwd=root,
                                       env=dict(wine_host.wine_env(), **env),
                                       stdout=subprocess.PIPE, timeout=wine_host.WINE_TIMEOUT)
                    self.assertEqual(p.stdout.decode(wine_host.output_codec).split("\r\n"),
                                     [cases.SIGN_ON, cases.line("", "a.txt", marks), ""])
                    with open(log) as f:
                        self.assertEqual(f.read().split(), written)
                finally:
                    if os.path.exists(log):
                        os.remove(log)


class EntriesOpened(unittest.TestCase):
    """The names of the entries opened, seen by the hook: a listing that
    changes nothing opens none, its lines coming from the directory read; a
    change opens each entry once, by its name in the directory read."""

    TREE = ["A.TXT", "B.TXT", "Long name.txt", "SUB/"]
    # (case, words, lines listed, names opened); "." and ".." are never
    # opened, and SUB is opened for its read, then refused.
    CASES = [
        ("a listing", ["*.*"], 6, []),
        ("a change", ["*.*", "+h"], 3, ["A.TXT", "B.TXT", "Long name.txt", "SUB"]),
        ("a change of one entry", ["LONG*.TXT", "+s"], 1, ["Long name.txt"]),
    ]

    def test_opens(self):
        for name, words, listed, opened in self.CASES:
            with self.subTest(name), TempTree() as root:
                make_tree(root, self.TREE)
                log = os.path.join(root, "..", os.path.basename(root) + ".opens")
                env = dict(wine_host.wine_env(), MORVEX_HOOK_OPENS=log)
                try:
                    p = subprocess.run(["wine", HOOKED] + words, cwd=root, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=wine_host.WINE_TIMEOUT)
                    self.assertEqual(p.returncode, 0, p.stdout)
                    lines = p.stdout.decode(wine_host.output_codec).split("\r\n")
                    self.assertEqual(len([l for l in lines if l.startswith(" " * 20)]), listed,
                                     lines)
                    got = []
                    if os.path.exists(log):
                        with open(log) as f:
                            got = f.read().split("\n")[:-1]
                    self.assertEqual(sorted(got), sorted(opened))
                finally:
                    if os.path.exists(log):
                        os.remove(log)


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
                self.assertEqual(run_exe(["*.TXT", "+h"], view, errors=[
                    "morvex: a.txt: Access denied.", "morvex: b.txt: Access denied."]),
                                 ([cases.SIGN_ON, "Illegal attribute change"], 1))
                self.assertEqual(run_exe(["*.TXT"], view)[1], 0)
            self.assertEqual(get_dosattrib(os.path.join(tree, "A.TXT")), None)


class LostOutput(unittest.TestCase):
    """Standard output on a full device: a listing longer than one block of
    output loses lines in the middle of the run, a short one at its end;
    either way standard error says so once, in Wine's words for
    ERROR_DISK_FULL, and the status and the changes are the command's."""

    def test_output_to_a_full_device(self):
        with TempTree() as root:
            make_tree(root, ["F%03d.TXT" % i for i in range(300)])
            for words, status in ((["*.TXT"], 0), (["F000.TXT", "+h"], 0), (["*.ZZZ"], 1)):
                with self.subTest(words), open("/dev/full", "wb") as full:
                    p = subprocess.run(["wine", wine_host.MORVEX_EXE] + words, cwd=root,
                                       env=wine_host.wine_env(), stdout=full,
                                       stderr=subprocess.PIPE, timeout=wine_host.WINE_TIMEOUT)
                    self.assertEqual((p.stderr, p.returncode),
                                     (b"morvex: standard output: Disk full.\r\n", status))
            self.assertEqual(get_dosattrib(os.path.join(root, "F000.TXT")), b"0x2")


class LongPaths(unittest.TestCase):
    """A path as long as Windows takes it, which in UTF-8 takes up to three
    bytes a UTF-16 unit: every entry is reached, and none is listed unread."""

    def test_a_pattern_longer_in_bytes_than_in_units(self):
        # "\u65e5" is three bytes and one unit; Windows folds each "name\\..\\"
        # away, so the folder meant is the working one.
        run_back = "\u65e5" * 80 + "\\..\\"
        prefix = run_back * 134 + "x" * 56 + "\\..\\"
        assert len(prefix.encode()) == 32756 and len(prefix) == 11316
        # The console's code page lacks "\u65e5": a "?" on a pipe.
        shown = prefix.encode(wine_host.output_codec, "replace").decode(wine_host.output_codec)
        with TempTree() as root:
            make_tree(root, ["A.TXT", "ABCDEFGH.TXT"])
            self.assertEqual(run_exe([prefix + "*.TXT", "+h"], root),
                             ([cases.SIGN_ON, cases.line(shown, "a.txt", "A..H."),
                               cases.line(shown, "abcdefgh.txt", "A..H."), "2 files."], 0))
            for name in ("A.TXT", "ABCDEFGH.TXT"):
                self.assertEqual(get_dosattrib(os.path.join(root, name)), b"0x2", name)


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
