"""End-to-end cases shared by the host program and MORVEX.COM in DOSBox.

A row builds a small tree, runs the program in its top folder with the given
words and compares the whole standard output (lines without their ending) and
the exit status.

tree: entries created in this order, each "NAME" (a file) or "NAME/" (a
  directory); a path inside a directory is written "SUB/NAME". Files have
  the archive bit and directories the directory bit, on both platforms; a
  suffix ":rhs" adds those attributes (letters in any order) after creation. Names are valid 8.3 names in upper case, and each
  directory's entries stand in byte order, so that a FAT image (physical
  order) and a host folder (byte order) list the same names in the same order.
words: the command words after the program name.
out: every output line, the sign-on line included.
hosts: where the row runs: "host", "dos", "windows" (morvex.exe under Wine),
  by default all three.
"""

import unicodedata

SIGN_ON = "MORVEX V2.11"
PAD = " " * 20


def columns(text):
    """The columns a terminal gives `text`: none for a combining mark or a
    zero-width character, two for an East Asian wide or fullwidth one."""
    def width(c):
        if unicodedata.category(c) in ("Mn", "Me") or c in "\u200b\u200c\u200d\u200e\u200f\ufeff":
            return 0
        return 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1
    return sum(width(c) for c in text)


def line(prefix, name, marks, directory=False):
    """A listing line: prefix, name, directory mark and marks as "ASRHV";
    the prefix fills 20 columns."""
    d = "<dir>" if directory else "     "
    fill = " " * max(0, 20 - columns(prefix))
    return "%s%s%14s %s %s " % (prefix, fill, name, d, " ".join(marks))


def refused(path, reason):
    """The output of a change refused for `reason`, read with standard error
    before standard output: the reason's line comes first, as the listing's
    lines wait in the program's buffer."""
    return ["morvex: %s: %s" % (path, reason), SIGN_ON, "Illegal attribute change"]


class Row:
    def __init__(self, name, tree, words, out, status, hosts=("host", "dos", "windows")):
        self.name = name
        self.tree = tree
        self.words = words
        self.out = out
        self.status = status
        self.hosts = hosts


LIMIT_TREE = ["SUB/", "SUB/ABC.TXT", "SUB/INNER.TXT"]


def limit_dir(steps):
    """SUB\\ and `steps` times .\\: a directory part of 4 + 2 * steps bytes."""
    return "SUB\\" + ".\\" * steps


TREE = ["ALPHA.TXT", "BETA.DAT", "NOEXT", "SUB/", "SUB/DEEP/", "SUB/INNER.TXT"]

ROWS = [
    # A folder below the root: "." and ".." come first.
    Row("no word", TREE, [],
        [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
         line("", "alpha.txt", "A...."), line("", "beta.dat", "A...."), line("", "noext", "A...."),
         line("", "sub", ".....", True), "6 files."], 0),
    Row("* is names without extension", TREE, ["*"],
        [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
         line("", "noext", "A...."), line("", "sub", ".....", True), "4 files."], 0),
    Row("marks from attributes", ["HID.TXT:h", "RO.TXT:r", "SYS.TXT:hs"], ["*.TXT"],
        [SIGN_ON, line("", "hid.txt", "A..H."), line("", "ro.txt", "A.R.."),
         line("", "sys.txt", "AS.H."), "3 files."], 0),
    Row("one match, no count line", TREE, ["alpha.txt"],
        [SIGN_ON, line("", "alpha.txt", "A....")], 0),
    Row("no match", TREE, ["*.zzz"], [SIGN_ON, "File not found"], 1),
    Row("upper-case pattern", TREE, ["*.TXT"],
        [SIGN_ON, line("", "alpha.txt", "A....")], 0),
    Row("a directory named without wildcards", TREE, ["SUB"],
        [SIGN_ON, line("", "sub", ".....", True)], 0),
    Row("subdirectory prefix", TREE, ["SUB\\*.*"],
        [SIGN_ON, line("sub\\", ".", ".....", True), line("sub\\", "..", ".....", True),
         line("sub\\", "deep", ".....", True), line("sub\\", "inner.txt", "A...."),
         "4 files."], 0),
    Row("invalid change word", TREE, ["*.*", "+r", "x"],
        [SIGN_ON, "Invalid or missing parameters"], 1),
    Row("a name of the full twelve characters", ["ABCDEFGH.TXT", "ABCDEFGH.TX", "B.TXT"],
        ["A*.TXT"], [SIGN_ON, line("", "abcdefgh.txt", "A....")], 0),

    # The 80-byte path buffers of the DOS program: a pattern of 79 bytes is
    # searched, one of 80 is a path DOS could not hold. ".\" steps keep the
    # path long and the tree small.
    Row("a pattern one under the path buffer", LIMIT_TREE, [limit_dir(33) + "INNER.T*"],
        [SIGN_ON, line(limit_dir(33).lower(), "inner.txt", "A....")], 0, hosts=("dos",)),
    Row("a pattern that fills the path buffer", LIMIT_TREE, [limit_dir(33) + "INNER.TXT"],
        [SIGN_ON, line(limit_dir(33).lower(), "inner.txt", "A....")], 0, hosts=("dos",)),
    Row("a pattern one over the path buffer", LIMIT_TREE, [limit_dir(34) + "INNER.T*", "+r"],
        [SIGN_ON, "File not found"], 1, hosts=("dos",)),
    # 72 bytes of prefix: "abc.txt" makes a path of 79, "inner.txt" one of
    # 81, which reads as failed and so is not changed.
    Row("a prefix and name one over the path buffer", LIMIT_TREE, [limit_dir(34) + "*.TXT", "+h"],
        [SIGN_ON, line(limit_dir(34).lower(), "abc.txt", "A..H."),
         line(limit_dir(34).lower(), "inner.txt", "ASRHV", True), "2 files."], 0, hosts=("dos",)),

    # Only a host command line of the one word --help or --version is
    # answered before the command; everywhere else these are patterns.
    # (DOSBox 0.74 gives a found "--HELP" back as "--HELP.", so on DOS the
    # search finds nothing.)
    Row("--help with a change word is a pattern", TREE, ["--help", "+r"],
        [SIGN_ON, "File not found"], 1),
    Row("--help alone is a pattern on DOS", TREE, ["--help"],
        [SIGN_ON, "File not found"], 1, hosts=("dos",)),
    Row("./--help is a pattern", ["--HELP"], ["./--help"],
        [SIGN_ON, line("./", "--help", "A....")], 0, hosts=("host",)),
    Row("--HELP is a pattern", ["--HELP"], ["--HELP"],
        [SIGN_ON, line("", "--help", "A....")], 0, hosts=("host",)),
    Row("--version with a change word is a pattern", [], ["--version", "-a"],
        [SIGN_ON, "File not found"], 1, hosts=("host",)),

    # Bytes 80h-FFh: no change letter has the top bit, and no name here does.
    Row("a change letter with the top bit", TREE, ["*.*", "+\xd2"],
        [SIGN_ON, "Invalid or missing parameters"], 1, hosts=("dos",)),
    Row("a pattern of bytes with the top bit", TREE, ["\xc1\xe9*.*"],
        [SIGN_ON, "File not found"], 1, hosts=("dos",)),
]
