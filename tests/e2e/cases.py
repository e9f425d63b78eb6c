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
hosts: where the row runs: "host", "dos" or both.
"""

SIGN_ON = "MORVEX V2.11"
PAD = " " * 20


def line(prefix, name, marks, directory=False):
    """A listing line: prefix, name, directory mark and marks as "ASRHV"."""
    d = "<dir>" if directory else "     "
    return "%-20s%14s %s %s " % (prefix, name, d, " ".join(marks))


class Row:
    def __init__(self, name, tree, words, out, status, hosts=("host", "dos")):
        self.name = name
        self.tree = tree
        self.words = words
        self.out = out
        self.status = status
        self.hosts = hosts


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
]
