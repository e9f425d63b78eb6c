"""The cases that MORVEX.COM runs in DOSBox-X, and what DOSBox-X shows where
it differs from MS-DOS:
- A search with MORVEX.COM's attribute word (00FFh) is answered from the
  root of the drive, whatever directory the pattern or the current
  directory names (DOSBOX_X_OUT; every case runs at a root for that).
- A word that holds the directory bit is stored on a directory; MS-DOS
  refuses it with error 5 (the case "DOSBox-X writes a directory's word").
Where DOSBox 0.74 differs, DOSBox-X does as MS-DOS: it keeps attribute
writes, lists a name without extension without a trailing dot, and returns
the volume label of a FAT image in a search.

CHANGES: each case builds a small tree (paths and attribute bytes), runs
MORVEX.COM on it with the tail as typed, compares output and status, and
then the image itself: `after` holds the new byte of every entry that the
run must change; every other byte of the image must stay as it was, and
every entry changed must have its line, CR LF and all, in the output.
Each case runs at the root of an image of its own, which holds the volume
label LABEL unless the case names another; read_only mounts it read-only;
renames gives entries stored names that mtools would not make (a blank
inside), {path in tree: stored name}.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import cases  # noqa: E402
from cases import SIGN_ON, line  # noqa: E402
from dosbox_cases import Case  # noqa: E402

R, H, S, V, D, A = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
# The change letters, which are mattrib's too, and the order in which
# mattrib shows the bits.
LETTERS = [("r", R), ("h", H), ("s", S), ("a", A)]
MATTRIB_SHOWN = [("A", A), ("S", S), ("H", H), ("R", R)]

LABEL = "MORVEXDISK"


def mattrib_text(attr):
    return "".join(letter for letter, bit in MATTRIB_SHOWN if attr & bit)


def marks(attr):
    """The marks of a listing line for a byte, as "ASRHV"."""
    return "".join(mark if attr & bit else "." for mark, bit in
                   [("A", A), ("S", S), ("R", R), ("H", H), ("V", V)])


def listed(name, attr):
    return line("", name.lower(), marks(attr), bool(attr & D))


class Change:
    def __init__(self, name, tree, tail, out, status, after, read_only=False, label=LABEL,
                 renames=None, program="C:\\MORVEX.COM"):
        self.name = name
        self.tree = tree
        self.tail = tail
        self.out = out
        self.status = status
        self.after = after
        self.read_only = read_only
        self.label = label
        self.renames = renames or {}
        self.program = program


PLAIN, ALL = ("PLAIN.TXT", 0), ("ALL.TXT", R | H | S | A)

# A name cut at its first blank is listed cut, and DOS would take the cut
# name for AB's. Such an entry's line shows its own byte from the find-data
# record, and it is never written: no write reaches AB through it.
AB = ("AB", R | A)
BLANK_LABEL = "AB CD"
BLANK_FILE = ("ABXCD.TXT", H | A)
BLANK_RENAMES = {"ABXCD.TXT": "AB CD.TXT"}


def one_letter(sign, letter, bit):
    """+x on a file with no bit and on one with all four; -x likewise. Each
    entry is written, even when its byte stays the same."""
    def changed(attr):
        return attr | bit if sign == "+" else attr & ~bit
    files = [ALL, PLAIN]
    return Change(sign + letter, files, " *.TXT " + sign + letter,
                  [SIGN_ON] + [listed(name, changed(attr)) for name, attr in files] + ["2 files."],
                  0, {name: changed(attr) for name, attr in files if changed(attr) != attr})


CHANGES = [one_letter(sign, letter, bit) for letter, bit in LETTERS for sign in "+-"] + [
    Change("several words", [("ARC.TXT", A), ALL], " *.TXT +h -a",
           [SIGN_ON, listed("ARC.TXT", H), listed("ALL.TXT", R | H | S), "2 files."], 0,
           {"ARC.TXT": H, "ALL.TXT": R | H | S}),
    Change("the last mention wins, in any case", [("ARC.TXT", A | R)], " ARC.TXT +r-r H -A +s",
           [SIGN_ON, listed("ARC.TXT", H | S)], 0, {"ARC.TXT": H | S}),
    Change("upper-case letters", [PLAIN], " PLAIN.TXT RHSA",
           [SIGN_ON, listed("PLAIN.TXT", R | H | S | A)], 0, {"PLAIN.TXT": R | H | S | A}),
    Change("a hidden system file is found and changed", [("HS.TXT", H | S)], " HS.TXT -hs +r",
           [SIGN_ON, listed("HS.TXT", R)], 0, {"HS.TXT": R}),
    # MS-DOS refuses a word that holds the directory bit with error 5: the
    # directory drops out ("Illegal attribute change", status 1, nothing
    # written). DOSBox-X stores the word, directory bit and all.
    Change("DOSBox-X writes a directory's word", [("SUB", D), ("SUB/IN.TXT", A)], " SUB +h",
           [SIGN_ON, listed("SUB", D | H)], 0, {"SUB": D | H}),
    Change("a read-only image refuses every write", [PLAIN, ALL], " *.TXT +r",
           [SIGN_ON, "Illegal attribute change"], 1, {}, read_only=True),
    # The label comes first in a root search; its name reads as a failed
    # read, so every mark shows and no write is made.
    Change("the volume label is never written", [PLAIN], " *.* +r",
           [SIGN_ON, line("", LABEL.lower(), "ASRHV", True), listed("PLAIN.TXT", R), "2 files."],
           0, {"PLAIN.TXT": R}),
    Change("a label cut at its blank shows V beside a file of the cut name", [AB], " *.*",
           [SIGN_ON, line("", "ab", "....V"), listed(*AB), "2 files."], 0, {},
           label=BLANK_LABEL),
    Change("a label cut at its blank is never written, nor is the file through it", [AB],
           " *.* +s", [SIGN_ON, line("", "ab", "....V"), listed("AB", R | A | S), "2 files."],
           0, {"AB": R | A | S}, label=BLANK_LABEL),
    Change("a file cut at its blank shows its own byte", [AB, BLANK_FILE], " AB*.*",
           [SIGN_ON, listed(*AB), line("", "ab", "A..H."), "2 files."], 0, {},
           renames=BLANK_RENAMES),
    Change("a file cut at its blank drops out of a change", [AB, BLANK_FILE], " AB*.* -r",
           [SIGN_ON, listed("AB", A)], 0, {"AB": A}, renames=BLANK_RENAMES),
]


# MORVEX.COM started by LAUNCH.COM (tests/dos/launcher), which arranges what
# no emulator gives on demand: a small memory block with a guard block
# beyond it, checked afterwards with the whole memory chain; a Ctrl-C found
# at the start of one exact call (or of it and the next such call), which DOS
# answers by calling INT 23h with the program's registers on its stack, and
# makes the call if the handler returns; a critical error in one exact call,
# laid out as DOS lays it out for INT 24h, as DOS 3 and later raise it (Fail
# offered) or as DOS 2 does; one exact call handed back unmade. The
# launcher's line follows the program's output.
LAUNCH = "C:\\LAUNCH.COM"
ABC = [("A.TXT", 0), ("B.TXT", 0), ("C.TXT", 0)]
TWENTY_FOUR = [("F%02d.TXT" % i, A) for i in range(24)]
INTACT = "memory chain intact"
NO_MEMORY = "MORVEX needs more memory"
RETURNED = "the Ctrl-C handler returned"


def launched(name, tree, tail, out, status, after):
    return Change(name, tree, tail, out, status, after, program=LAUNCH)


# A listing line takes 53 bytes and the sign-on 14, so the buffer's first
# write (at 512 bytes) falls inside the 10th line and its second (1024)
# inside the 20th. A Ctrl-C at such a write is noted, the write is made, and
# the run ends with that line: the entries up to it are written and listed.
LINES_AT_WRITE = {1: 10, 2: 20}
CHANGE_WORDS = [("", lambda attr: attr), ("+r", lambda attr: attr | R),
                ("+h -a", lambda attr: (attr | H) & ~A)]


def ctrl_c_at_buffer_write(n, words, changed):
    reached = TWENTY_FOUR[:LINES_AT_WRITE[n]]
    return launched("Ctrl-C at write %d of the buffer, %s" % (n, words or "listing only"),
                    TWENTY_FOUR, " C 4000 %d C:\\MORVEX.COM *.TXT%s" % (n, words and " " + words),
                    [SIGN_ON] + [listed(name, changed(attr)) for name, attr in reached] +
                    [RETURNED], 1,
                    {name: changed(attr) for name, attr in reached if changed(attr) != attr})


LAUNCHED = [
    # The data end near 1390h and the stack reserve is 800h bytes, about 1B9h
    # paragraphs from the PSP on. DOSBox-X loads the program into a block of
    # 150h paragraphs (less the environment's copy), which holds the image
    # but not the data; 1A0h holds the data but not the reserve.
    launched("a block of 150h paragraphs is too small", [PLAIN], " M 150 C:\\MORVEX.COM *.TXT",
             [NO_MEMORY, INTACT], 1, {}),
    launched("a block of 1A0h paragraphs is too small", [PLAIN],
             " M 1A0 C:\\MORVEX.COM *.TXT +r", [NO_MEMORY, INTACT], 1, {}),
    launched("a block of 400h paragraphs runs with its stack at the block's end", [PLAIN],
             " M 400 C:\\MORVEX.COM *.TXT +r", [SIGN_ON, listed("PLAIN.TXT", R), INTACT], 0,
             {"PLAIN.TXT": R}),
    # Ctrl-C between lines ends the run there, with status 1, after the lines
    # formatted in full are written out; inside a line, once that line is
    # complete (below). Every entry changed has its line in the output.
    launched("Ctrl-C at an attribute write", ABC, " C 4301 2 C:\\MORVEX.COM *.TXT +r",
             [SIGN_ON, listed("A.TXT", R)], 1, {"A.TXT": R}),
    launched("Ctrl-C at an attribute write, output to NUL", ABC,
             " C 4301 3 C:\\MORVEX.COM *.TXT +r", None, 1, {"A.TXT": R, "B.TXT": R}),
    launched("Ctrl-C at a search", ABC, " C 4F00 2 C:\\MORVEX.COM *.TXT",
             [SIGN_ON, listed("A.TXT", 0), listed("B.TXT", 0)], 1, {}),
    # The buffer's only write, at the end: the handler makes it itself, and a
    # second Ctrl-C there is only noted.
    launched("Ctrl-C at the write at the end", ABC, " C 4000 1 C:\\MORVEX.COM *.TXT +r",
             [SIGN_ON] + [listed(name, R) for name, _ in ABC] + ["3 files."], 1,
             {name: R for name, _ in ABC}),
    launched("a second Ctrl-C at the handler's own write", ABC,
             " T 4000 1 C:\\MORVEX.COM *.TXT +r",
             [SIGN_ON] + [listed(name, R) for name, _ in ABC] + ["3 files.", RETURNED], 1,
             {name: R for name, _ in ABC}),
] + [ctrl_c_at_buffer_write(n, words, changed) for n in sorted(LINES_AT_WRITE)
     for words, changed in CHANGE_WORDS] + [
    # A device gets one write a byte: the 20th is inside the first entry's
    # line, which is finished before the run ends.
    launched("Ctrl-C inside a line written to NUL", TWENTY_FOUR,
             " C 4000 20 C:\\MORVEX.COM *.TXT +r", None, 1, {"F00.TXT": R | A}),
    # A critical error fails its call: a failed write drops the entry, a
    # failed read lists it with every mark, and the run goes on.
    launched("a critical error at a write, Fail offered", ABC,
             " F 4301 2 C:\\MORVEX.COM *.TXT +r",
             [SIGN_ON, listed("A.TXT", R), listed("C.TXT", R), "2 files.",
              "critical error answered 3"], 0, {"A.TXT": R, "C.TXT": R}),
    launched("a critical error at a write, as DOS 2 raises it", ABC,
             " D 4301 2 C:\\MORVEX.COM *.TXT +r",
             [SIGN_ON, listed("A.TXT", R), listed("C.TXT", R), "2 files.",
              "critical error not answered"], 0, {"A.TXT": R, "C.TXT": R}),
    launched("a critical error at a read", ABC, " F 4300 2 C:\\MORVEX.COM *.TXT",
             [SIGN_ON, listed("A.TXT", 0), line("", "b.txt", "ASRHV", True), listed("C.TXT", 0),
              "3 files.", "critical error answered 3"], 0, {}),
    # DOS never comes back from the exit call; should it, the call is made
    # again.
    launched("the exit call made again when DOS comes back from it", [PLAIN],
             " R 4C00 1 C:\\MORVEX.COM PLAIN.TXT +r", [SIGN_ON, listed("PLAIN.TXT", R)], 0,
             {"PLAIN.TXT": R}),
    # Only a program calling EXEC can put a 00h byte in the tail ("!" here):
    # it ends the tail, and " x" is never read.
    launched("a 00h byte ends the tail", [PLAIN], " N C:\\MORVEX.COM PLAIN.TXT! x",
             [SIGN_ON, listed("PLAIN.TXT", 0)], 0, {}),
]


def at_root(out):
    """A shared row's output where it runs at the root of a drive: MS-DOS
    lists no "." and ".." there, and the count line counts what is left."""
    listing = [l for l in out[1:] if len(l) >= 51 and l.endswith(" ")]
    if not listing:
        return out
    kept = [l for l in listing if l[20:34].strip() not in (".", "..")]
    return [out[0]] + kept + (["%d files." % len(kept)] if len(kept) >= 2 else [])


def root_entries(prefix, names):
    """What DOSBox-X lists for a pattern in a subdirectory: the root's
    entries, each read through the prefix, which fails, so every mark shows."""
    out = [SIGN_ON] + [line(prefix, name, "ASRHV", True) for name in names]
    return out + (["%d files." % len(names)] if len(names) >= 2 else [])


NOT_FOUND = ([SIGN_ON, "File not found"], 1)

# Shared rows where DOSBox-X shows something else than MS-DOS would, by row
# name: DOSBox-X's output and status. Each names a directory in its pattern,
# and DOSBox-X searches the root instead (see run_dosbox_x.py), where
# these rows hold no match.
DOSBOX_X_OUT = {
    "subdirectory prefix": (root_entries("sub\\", ["alpha.txt", "beta.dat", "noext", "sub"]), 0),
    "a pattern one under the path buffer": NOT_FOUND,
    "a pattern that fills the path buffer": NOT_FOUND,
    "a prefix and name one over the path buffer": NOT_FOUND,
}


# The repeated runs: one folder, and a batch file that lists it and changes
# it in turn, so that each run ends MORVEX.COM many times.
REPEAT_TREE = ["ONE.TXT", "TWO.TXT"]


def repeat_runs():
    runs = []
    for i in range(10):
        sign = "+" if i % 2 == 0 else "-"
        mark = "A..H." if sign == "+" else "A...."
        runs.append(Case("change %d" % i, "D", "\\", " *.TXT %sh" % sign,
                         [SIGN_ON, line("", "one.txt", mark), line("", "two.txt", mark),
                          "2 files."], 0))
        runs.append(Case("list %d" % i, "D", "\\", " *.TXT",
                         [SIGN_ON, line("", "one.txt", mark), line("", "two.txt", mark),
                          "2 files."], 0))
    return runs
