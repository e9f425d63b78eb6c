"""What morvex.exe shows under Wine: the Windows rows, and where Wine differs
from Windows for the shared rows of tests/e2e/cases.py.

A Windows row builds its tree (the notation of the shared table; names may be
long, hold blanks or any Unicode), then runs morvex.exe once for each run, in
order, in the tree's top folder. A run is (words, out, status), or (words,
out, status, errors), where `errors` are the lines standard error must hold
(none otherwise). After the
runs, `stored` names entries and the user.DOSATTRIB value that Wine must have
left on them (None: no value), and `writable` the entries and whether their
owner write bit is set.

Wine is not Windows. Where a row shows Wine's behaviour rather than what
Windows would show, its comment says so:
- Wine reports archive on every file and does not store it.
- It keeps hidden and system in user.DOSATTRIB as "0x%x" text, and removes
  the value once both are clear; read-only is the owner write bit.
- It makes short names of its own, with a hash ("Meeting notes.txt" is
  MEET~25K.TXT; Windows on NTFS says MEETIN~1.TXT), and gives none for a name
  that is valid 8.3 in any letter case, so the shared alias rule names the
  second of two names that differ only in case.
- It lists a directory in case-blind order of the long names, "." and ".."
  first, and a folder holds names that differ only in case.
- A symbolic link to a file is the file itself to Wine: no reparse point, so
  a write lands on its target. (Windows reports a link as a reparse point,
  and morvex.exe writes the link's own attributes then.)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from cases import SIGN_ON, line  # noqa: E402

# Shared rows where Wine shows something else than Windows would, by row
# name: a function from the row's output to Wine's. None so far: the rows'
# names are upper-case 8.3 names in byte order, which Wine lists the same.
WINE_OUT = {}


# What morvex.exe says of a directory whose change it refuses, as DOS does.
DIRECTORY_REFUSED = "A directory's attributes cannot be changed."
# ...and of the two entries of one wide name (below), which no name reaches apart.
SAME_NAME = ["morvex: %s (caf?.txt): Another entry has the same name, so no name reaches"
             " this one alone." % n for n in ("caf_~3ui.txt", "caf_~3~1.txt")]


class WinRow:
    def __init__(self, name, tree, runs, stored=None, writable=None):
        self.name = name
        self.tree = tree
        self.runs = runs
        self.stored = stored or {}
        self.writable = writable or {}


# A directory part well past MAX_PATH (260 UTF-16 units): three levels of 90.
DEEP_DIRS = ["d%d" % i + "x" * 88 for i in range(3)]
DEEP_TREE = ["/".join(DEEP_DIRS[:i + 1]) + "/" for i in range(3)] + ["/".join(DEEP_DIRS) + "/A.TXT"]
DEEP = "\\".join(DEEP_DIRS) + "\\"

ROWS = [
    WinRow("hidden set, stored as Wine's text", ["A.TXT", "B.TXT"],
           [(["A.TXT", "+h"], [SIGN_ON, line("", "a.txt", "A..H.")], 0),
            (["*.TXT"], [SIGN_ON, line("", "a.txt", "A..H."), line("", "b.txt", "A...."),
                         "2 files."], 0)],
           stored={"A.TXT": b"0x2", "B.TXT": None}),
    # Wine removes the value once hidden and system are both clear.
    WinRow("hidden cleared", ["A.TXT:h"],
           [(["A.TXT", "-h"], [SIGN_ON, line("", "a.txt", "A....")], 0)],
           stored={"A.TXT": None}),
    WinRow("system set and cleared", ["A.TXT", "B.TXT:hs"],
           [(["A.TXT", "+s"], [SIGN_ON, line("", "a.txt", "AS...")], 0),
            (["B.TXT", "-s"], [SIGN_ON, line("", "b.txt", "A..H.")], 0)],
           stored={"A.TXT": b"0x4", "B.TXT": b"0x2"}),
    WinRow("read-only set and cleared, as the write bits", ["A.TXT", "B.TXT:r"],
           [(["A.TXT", "+r"], [SIGN_ON, line("", "a.txt", "A.R..")], 0),
            (["B.TXT", "-r"], [SIGN_ON, line("", "b.txt", "A....")], 0)],
           writable={"A.TXT": False, "B.TXT": True}),
    # The listing shows the word written; Wine does not keep archive.
    WinRow("archive cleared is not kept by Wine", ["A.TXT"],
           [(["A.TXT", "-a"], [SIGN_ON, line("", "a.txt", ".....")], 0),
            (["A.TXT"], [SIGN_ON, line("", "a.txt", "A....")], 0)]),
    WinRow("a directory is refused, as on DOS", ["SUB/", "SUB/A.TXT"],
           [(["SUB", "+h"], [SIGN_ON, "Illegal attribute change"], 1,
             ["morvex: sub: " + DIRECTORY_REFUSED]),
            (["SUB\\*.*", "+h"], [SIGN_ON, line("sub\\", "a.txt", "A..H.")], 0,
             ["morvex: sub\\%s: %s" % (n, DIRECTORY_REFUSED) for n in (".", "..")])],
           stored={"SUB": None, "SUB/A.TXT": b"0x2"}),
    # The short names are Wine's hash, and a long name typed is that name:
    # never cut to 8.3, where report_final_v2.doc would be REPORT_F.DOC.
    WinRow("long names list as their short names", ["alpha.txt", "longfilename.txt",
                                                   "Meeting notes.txt"],
           [([], [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
                  line("", "alpha.txt", "A...."), line("", "long~lmq.txt", "A...."),
                  line("", "meet~25k.txt", "A...."), "5 files."], 0),
            (["longfilename.txt"], [SIGN_ON, line("", "long~lmq.txt", "A....")], 0),
            (["MEET~25K.TXT", "+h"], [SIGN_ON, line("", "meet~25k.txt", "A..H.")], 0)],
           stored={"Meeting notes.txt": b"0x2"}),
    WinRow("a typed long name reaches the file of that name",
           ["report_final_v2.doc", "report_f.doc", "Meeting notes.txt"],
           [(["report_final_v2.doc", "+h"], [SIGN_ON, line("", "repo~ssu.doc", "A..H.")], 0),
            (["REPORT_FINAL_V2.DOC"], [SIGN_ON, line("", "repo~ssu.doc", "A..H.")], 0),
            (["report_final_v3.doc", "+h"], [SIGN_ON, "File not found"], 1),
            (["meeting NOTES.txt", "+s"], [SIGN_ON, line("", "meet~25k.txt", "AS...")], 0),
            (["report_f.doc"], [SIGN_ON, line("", "report_f.doc", "A....")], 0),
            # Wine's alias of the long name does not start with REPORT.
            (["report*.doc"], [SIGN_ON, line("", "report_f.doc", "A....")], 0)],
           stored={"report_final_v2.doc": b"0x2", "report_f.doc": None,
                   "Meeting notes.txt": b"0x4"}),
    # A wildcard pattern that is no 8.3 pattern is matched against the long
    # names, letters as Windows compares them, never cut: report_final*.doc
    # would be REPORT_F.DOC, and *.jpeg *.JPE. An 8.3 pattern keeps DOS's rule.
    WinRow("a long pattern matches the long names",
           ["report_final_v2.doc", "report_f.doc", "Holiday photo 0001.jpeg",
            "Holiday photo 0002.jpeg", "x.jpe", "a.tar.gz", "b.tar", "Caf\u00e9 menu.txt"],
           [(["report_final*.doc", "+h"], [SIGN_ON, line("", "repo~ssu.doc", "A..H.")], 0),
            (["holida*.jpeg"], [SIGN_ON, line("", "holi~uym.jpe", "A...."),
                                line("", "holi~vue.jpe", "A...."), "2 files."], 0),
            (["*.jpeg"], [SIGN_ON, line("", "holi~uym.jpe", "A...."),
                          line("", "holi~vue.jpe", "A...."), "2 files."], 0),
            (["HOLIDAY*000?.JPEG", "+s"], [SIGN_ON, line("", "holi~uym.jpe", "AS..."),
                                           line("", "holi~vue.jpe", "AS..."), "2 files."], 0),
            (["*.tar.gz"], [SIGN_ON, line("", "a_ta~oa2.gz", "A....")], 0),
            (["CAF\u00c9 MENU*.TXT", "+s"], [SIGN_ON, line("", "caf_~ihh.txt", "AS...")], 0),
            (["*.jpe"], [SIGN_ON, line("", "holi~uym.jpe", "AS..."),
                         line("", "holi~vue.jpe", "AS..."), line("", "x.jpe", "A...."),
                         "3 files."], 0),
            (["*.tar"], [SIGN_ON, line("", "b.tar", "A....")], 0)],
           stored={"report_final_v2.doc": b"0x2", "report_f.doc": None,
                   "Holiday photo 0001.jpeg": b"0x4", "x.jpe": None,
                   "Caf\u00e9 menu.txt": b"0x4"}),
    # A name typed exactly as a long name reaches that entry first, the
    # second of two names that differ only in case too; else DOS's rule.
    WinRow("a name typed exactly reaches the entry of that name",
           ["README", "readme", "Notes.TXT", "notes.txt"],
           [(["readme", "+h"], [SIGN_ON, line("", "readme~1", "A..H.")], 0),
            (["notes.txt", "+s"], [SIGN_ON, line("", "notes~1.txt", "AS...")], 0),
            (["NOTES.TXT"], [SIGN_ON, line("", "notes.txt", "A....")], 0),
            (["Readme"], [SIGN_ON, line("", "readme", "A....")], 0)],
           stored={"readme": b"0x2", "README": None, "notes.txt": b"0x4", "Notes.TXT": None}),
    # Wine names neither: the shared rule gives the first in byte order its
    # own name and the other an alias, and the write reaches the one listed.
    WinRow("names that differ only in case", ["README", "readme"],
           [(["README~1", "+h"], [SIGN_ON, line("", "readme~1", "A..H.")], 0)],
           stored={"readme": b"0x2", "README": None}),
    WinRow("an unknown drive", ["A.TXT"],
           [(["Q:\\*.*"], [SIGN_ON, "File not found"], 1),
            (["q:A.TXT", "+h"], [SIGN_ON, "File not found"], 1)]),
    WinRow("a quoted path with blanks", ["My Files/", "My Files/A.TXT"],
           [(["My Files\\A.TXT", "+h"], [SIGN_ON, line("my files\\", "a.txt", "A..H.")], 0)],
           stored={"My Files/A.TXT": b"0x2"}),
    WinRow("a path longer than MAX_PATH", DEEP_TREE,
           [([DEEP + "*.TXT", "+s"], [SIGN_ON, line(DEEP.lower(), "a.txt", "AS...")], 0)],
           stored={DEEP_TREE[-1]: b"0x4"}),
    # Written to a pipe in the console's code page (437 here), which has
    # "\u221e"; the command's fold leaves its bytes alone.
    WinRow("a directory with a non-ASCII name", ["Dir\u221e/", "Dir\u221e/A.TXT"],
           [(["Dir\u221e\\A.TXT", "+h"], [SIGN_ON, line("dir\u221e\\", "a.txt", "A..H.")], 0)],
           stored={"Dir\u221e/A.TXT": b"0x2"}),
    # A directory that Wine gives no short name is found by the alias the
    # listing shows, for the listing and the write alike.
    WinRow("a directory by its alias", ["GAMES/", "games/", "games/LOWER.TXT"],
           [([], [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
                  line("", "games", ".....", True), line("", "games~1", ".....", True),
                  "4 files."], 0),
            (["games~1\\*.TXT"], [SIGN_ON, line("games~1\\", "lower.txt", "A....")], 0),
            (["GAMES~1\\LOWER.TXT", "+h"], [SIGN_ON, line("games~1\\", "lower.txt", "A..H.")], 0),
            (["GAMES~2\\*.*"], [SIGN_ON, "File not found"], 1)],
           stored={"games/LOWER.TXT": b"0x2"}),
    # Wine hands over both names as "caf\ufffd.txt": listed, each under an
    # alias of its own, but never written, since a name reaches only one.
    WinRow("two entries of one wide name", ["caf\udce9.txt", "caf\ufffd.txt", "B.TXT"],
           [(["*.TXT", "+h"], [SIGN_ON, line("", "b.txt", "A..H.")], 0, SAME_NAME),
            (["CAF*.TXT", "+s"], [SIGN_ON, "Illegal attribute change"], 1, SAME_NAME),
            (["*.TXT"], [SIGN_ON, line("", "b.txt", "A..H."), line("", "caf_~3ui.txt", "A...."),
                         line("", "caf_~3~1.txt", "A...."), "3 files."], 0)],
           stored={"caf\udce9.txt": None, "caf\ufffd.txt": None}),
    # Only the ASCII letters of the prefix fold: "\u00e9" stays as typed.
    WinRow("a prefix beyond ASCII keeps its characters", ["Caf\u00e9/", "Caf\u00e9/A.TXT"],
           [(["Caf\u00e9\\A.TXT", "+h"], [SIGN_ON, line("caf\u00e9\\", "a.txt", "A..H.")], 0)],
           stored={"Caf\u00e9/A.TXT": b"0x2"}),
    # Wine's, not Windows's: a link to a file is no reparse point to Wine.
    WinRow("a link to a file is its target to Wine", ["A.TXT", "LNK->A.TXT"],
           [(["LNK", "+h"], [SIGN_ON, line("", "lnk", "A..H.")], 0)],
           stored={"A.TXT": b"0x2"}),
    # Wine reports a link to a directory as a directory and a reparse point:
    # refused as a directory, before any write.
    WinRow("a link to a directory is refused", ["SUB/", "DLNK->SUB"],
           [(["DLNK", "+h"], [SIGN_ON, "Illegal attribute change"], 1,
             ["morvex: dlnk: " + DIRECTORY_REFUSED]),
            (["DLNK"], [SIGN_ON, line("", "dlnk", ".....", True)], 0)],
           stored={"SUB": None, "DLNK": None}),
]
