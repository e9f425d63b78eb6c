"""Cases that only MORVEX.COM in DOSBox runs, and what DOSBox shows where it
differs from MS-DOS for the shared rows.

Each case runs on one drive of the DOSBox run:
  fat    D:, a FAT12 floppy image made with mtools, holding FAT_TREE
  label  E:, a host folder mounted with a volume label (LABEL), holding HOST_TREE
  cdrom  F:, a host folder mounted as CD-ROM, holding HOST_TREE
  floppy G:, the build's own morvex.img
folder: where the case runs on that drive. tail: the bytes after the program
name on the batch line, exactly as typed (tabs and bytes 80h-FFh reach the
command tail unchanged). out: every output line, or None when the output goes
to NUL. Trees use the notation of the shared table (tests/e2e/cases.py).
"""

import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from cases import SIGN_ON, line  # noqa: E402

LABEL = "TESTVOL"

FAT_TREE = [
    "ATTR/", "ATTR/ABCDEFGH.TXT", "ATTR/ALL3.TXT:rhs", "ATTR/DIR/", "ATTR/DIR/IN.TXT",
    "ATTR/HIDDEN.TXT:h", "ATTR/NOEXT", "ATTR/RDONLY.TXT:r", "ATTR/SYSTEM.TXT:s",
    "MANY/",
] + ["MANY/FILE%04d.DAT" % i for i in range(40)] + [
    "FOLD/", "FOLD/CODEPAGE.TXT", "FOLD/PLAIN.TXT",
    "BLANK/", "BLANK/AB:r", "BLANK/ABXCD.TXT:h"]

# A short name that DOS stores in code-page bytes: the 11 bytes of the
# directory entry that mtools makes for the placeholder are replaced by
# these. Bytes C1h-DAh are capitals to the fold, C0h and DBh its neighbours.
# And a name with a blank inside, which the search hands out cut before it.
FAT_RENAMES = {b"CODEPAGETXT": b"\xc1\xda\xc0\xdb\xe1   TXT", b"ABXCD   TXT": b"AB CD   TXT"}

HOST_TREE = ["ONE.TXT", "SUB/", "TWO.TXT"]


class Case:
    def __init__(self, name, drive, folder, tail, out, status, program="C:\\MORVEX.COM"):
        self.name = name
        self.drive = drive
        self.folder = folder
        self.tail = tail
        self.out = out
        self.status = status
        self.program = program


ATTR_ALL = [
    line("", ".", ".....", True),
    # ".." of a first-level folder is the root, which has no directory entry:
    # DOSBox fails the read, so every mark shows.
    line("", "..", "ASRHV", True),
    line("", "abcdefgh.txt", "A...."),
    line("", "all3.txt", "ASRH."),
    line("", "dir", ".....", True),
    line("", "hidden.txt", "A..H."),
    # DOSBox lists an extension-less name on a FAT image with a trailing dot;
    # MS-DOS gives "NOEXT".
    line("", "noext.", "A...."),
    line("", "rdonly.txt", "A.R.."),
    line("", "system.txt", "AS..."),
    "9 files.",
]

# Word 1 is the pattern; 30 change words fill the 32 words, word 0 included.
THIRTY_S = " s" * 30

# "ATTR\" and 33 times ".\": a prefix of 71 characters. With it a found name of
# 8 characters makes a path of 79 (the most a path buffer holds), one of 12
# characters does not fit and reads as a failed read.
LONG_PREFIX = "ATTR\\" + ".\\" * 33

CASES = [
    # The FAT image: attribute bytes as stored.
    Case("every kind of entry with its marks", "fat", "\\ATTR", " *.*", [SIGN_ON] + ATTR_ALL, 0),
    Case("no words at all searches *.*", "fat", "\\ATTR\\DIR", "",
         [SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
          line("", "in.txt", "A...."), "3 files."], 0),
    Case("drive and directories in upper case", "fat", "\\", " D:\\ATTR\\H*.TXT",
         [SIGN_ON, line("d:\\attr\\", "hidden.txt", "A..H.")], 0),
    Case("a prefix longer than 20 columns, and a path at the limit", "fat", "\\",
         " " + LONG_PREFIX + "A*.*",
         [SIGN_ON, line(LONG_PREFIX.lower(), "abcdefgh.txt", "ASRHV", True),
          line(LONG_PREFIX.lower(), "all3.txt", "ASRH."), "2 files."], 0),
    Case("a pattern longer than the path buffer", "fat", "\\",
         " " + LONG_PREFIX + "ABCDEFGH.TXT", [SIGN_ON, "File not found"], 1),
    Case("change words show the word written", "fat", "\\ATTR", " *.TXT -rhs +a",
         [SIGN_ON, line("", "abcdefgh.txt", "A...."), line("", "all3.txt", "A...."),
          line("", "hidden.txt", "A...."), line("", "rdonly.txt", "A...."),
          line("", "system.txt", "A...."), "5 files."], 0),
    Case("the last mention of a letter wins", "fat", "\\ATTR", " RDONLY.TXT +r-r H -a +s",
         [SIGN_ON, line("", "rdonly.txt", ".S.H.")], 0),
    # DOSBox accepts an attribute write and keeps nothing: the entry is listed
    # as it was before "change words show the word written" cleared its system
    # bit. MS-DOS would list it as "A....".
    Case("DOSBox keeps no attribute write", "fat", "\\ATTR", " SYSTEM.TXT",
         [SIGN_ON, line("", "system.txt", "AS...")], 0),
    Case("an invalid character after valid words", "fat", "\\ATTR", " *.* +r -h s/",
         [SIGN_ON, "Invalid or missing parameters"], 1),
    Case("more than 512 bytes of output to a file", "fat", "\\MANY", " *.DAT",
         [SIGN_ON] + [line("", "file%04d.dat" % i, "A....") for i in range(40)]
         + ["40 files."], 0),

    # DOS text is one byte a character: every byte whose low seven bits are a
    # capital folds, C1h-DAh too. DOSBox resolves no path with a byte above
    # 7Fh, so the read of that name fails and every mark shows; MS-DOS reads
    # it ("A....").
    Case("bytes C1h-DAh fold in names", "fat", "\\FOLD", " *.*",
         [SIGN_ON, line("", ".", ".....", True), line("", "..", "ASRHV", True),
          line("", "\xe1\xfa\xc0\xdb\xe1.txt", "ASRHV", True), line("", "plain.txt", "A...."),
          "4 files."], 0),

    # "AB CD.TXT" is listed as "ab", with its own byte: DOS would read the
    # cut name as AB's ("ab." here, as DOSBox lists it). A change drops it.
    Case("a name cut at its blank shows its own byte", "fat", "\\BLANK", " AB*.*",
         [SIGN_ON, line("", "ab.", "A.R.."), line("", "ab", "A..H."), "2 files."], 0),
    Case("a name cut at its blank is never written", "fat", "\\BLANK", " AB*.* +s",
         [SIGN_ON, line("", "ab.", "ASR..")], 0),

    # Command tails: separators and the 32-word limit.
    Case("tabs separate words", "fat", "\\ATTR", "\tHIDDEN.TXT\t\t-h\t+r",
         [SIGN_ON, line("", "hidden.txt", "A.R..")], 0),
    Case("bytes A0h, 89h and 8Dh separate words", "fat", "\\ATTR",
         " \xa0HIDDEN.TXT\xa0\x89-h\x8d+s",
         [SIGN_ON, line("", "hidden.txt", "AS...")], 0),
    Case("bytes 88h and 8Eh belong to the word", "fat", "\\ATTR", " HIDDEN.TXT +r\x88\x8e",
         [SIGN_ON, "Invalid or missing parameters"], 1),
    Case("words beyond the 32nd are dropped", "fat", "\\ATTR", " RDONLY.TXT" + THIRTY_S + " x",
         [SIGN_ON, line("", "rdonly.txt", "ASR..")], 0),
    Case("the 32nd word is still read", "fat", "\\ATTR", " RDONLY.TXT" + THIRTY_S[2:] + " x",
         [SIGN_ON, "Invalid or missing parameters"], 1),

    # Output to a character device: nothing to compare but the status.
    Case("output to NUL, something listed", "fat", "\\ATTR", " *.*", None, 0),
    Case("output to NUL, nothing found", "fat", "\\ATTR", " *.ZZZ", None, 1),

    # A host folder with a volume label. The label cannot be read or written
    # through its name (as on MS-DOS): it shows every mark, with "V", and the
    # change skips it. DOSBox lists "." and ".." at a mount root, where MS-DOS
    # has none, and on a host folder it reads every directory as 30h through
    # 43h (MS-DOS: 10h, as stored).
    Case("the volume label at the root", "label", "\\", " *.*",
         [SIGN_ON, line("", LABEL.lower(), "ASRHV", True),
          line("", ".", "A....", True), line("", "..", "A....", True),
          line("", "sub", "A....", True),
          line("", "one.txt", "A...."), line("", "two.txt", "A...."), "6 files."], 0),
    Case("the volume label is never changed", "label", "\\", " *.* +r",
         [SIGN_ON, line("", LABEL.lower(), "ASRHV", True),
          line("", ".", "A.R..", True), line("", "..", "A.R..", True),
          line("", "sub", "A.R..", True),
          line("", "one.txt", "A.R.."), line("", "two.txt", "A.R.."), "6 files."], 0),
    Case("no label below the root", "label", "\\SUB", " *.*",
         [SIGN_ON, line("", ".", "A....", True), line("", "..", "A....", True), "2 files."], 0),

    # The floppy image that the build writes. DOSBox reports no volume label
    # in a search on a FAT image; MS-DOS would list "morvex" with "V" first.
    Case("the floppy image holds the program", "floppy", "\\", " *.*",
         [SIGN_ON, line("", "morvex.com", "A....")], 0, program="G:\\MORVEX.COM"),

    # A CD-ROM refuses every attribute write. DOSBox reads its files as 21h.
    Case("a CD-ROM lists", "cdrom", "\\", " *.TXT",
         [SIGN_ON, line("", "one.txt", "A.R.."), line("", "two.txt", "A.R.."), "2 files."], 0),
    Case("a CD-ROM refuses every change", "cdrom", "\\", " *.TXT +r",
         [SIGN_ON, "Illegal attribute change"], 1),
]



def with_trailing_dot(name):
    """DOSBox lists a file without extension on a FAT image as "NAME." (MS-DOS:
    "NAME"): the row's output with that name's line shown the DOSBox way."""
    def dosbox_out(out):
        return [l[:20] + "%14s" % (name + ".") + l[34:] if l[20:34].strip() == name else l
                for l in out]
    return dosbox_out


# Shared rows where DOSBox 0.74 shows something else than MS-DOS would, by row
# name: a function from the row's output to DOSBox's.
DOSBOX_OUT = {
    "no word": with_trailing_dot("noext"),
    "* is names without extension": with_trailing_dot("noext"),
}
