"""Text beyond ASCII on Linux: what the user typed comes back as the same
characters. Only ASCII letters fold; a prefix keeps every byte of its other
characters, stays UTF-8, and its field counts the columns a terminal gives
its characters, not bytes."""

import os
import subprocess
import sys
import unittest

from cases import SIGN_ON, line
from host_tree import MORVEX, TempTree, get_dosattrib, make_tree

LATIN = "Caf\u00e9"                       # Café
CAPITALS = "\u00c9T\u00c9"                # ÉTÉ
CYRILLIC = "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b"  # Документы
CJK = "\u6587\u6863"                      # 文档: four columns
DECOMPOSED = "Cafe\u0301"                 # Café as e and a combining acute: four columns
# 20 characters but 23 bytes: the name still starts in column 21.
TWENTY = "Stra\u00dfe \u00fcber M\u00fcnch/"
# 29 characters: printed whole, the rest of the line moves right.
LONGER = CYRILLIC + "/" + CYRILLIC + "/" + CYRILLIC + "/"

TREE = [d + "/" for d in (LATIN, CAPITALS, CYRILLIC, CJK, DECOMPOSED, TWENTY.rstrip("/"))] + [
    LATIN + "/MENU.TXT", LATIN + "/NOTE.TXT", CAPITALS + "/A.TXT", CYRILLIC + "/PLAN.DOC",
    CJK + "/A.TXT", CJK + "/B.TXT", DECOMPOSED + "/A.TXT", TWENTY + "X.TXT",
    CYRILLIC + "/" + CYRILLIC + "/", CYRILLIC + "/" + CYRILLIC + "/" + CYRILLIC + "/",
    LONGER + "Y.TXT"]

# (words, lines after the sign-on line, status)
CASES = [
    ([LATIN + "\\*.txt"], [line("caf\u00e9\\", "menu.txt", "A...."),
                           line("caf\u00e9\\", "note.txt", "A...."), "2 files."], 0),
    ([CAPITALS + "/A.TXT"], [line("\u00c9t\u00c9/", "a.txt", "A....")], 0),
    # Only ASCII letters fold, in the name that is looked up as well: the
    # capital É is not é.
    (["\u00c9t\u00c9/a.txt"], [line("\u00c9t\u00c9/", "a.txt", "A....")], 0),
    (["\u00e9t\u00e9/a.txt"], ["File not found"], 1),
    ([CYRILLIC + "/*.*"], [line(CYRILLIC + "/", ".", ".....", True),
                           line(CYRILLIC + "/", "..", ".....", True),
                           line(CYRILLIC + "/", "plan.doc", "A...."),
                           line(CYRILLIC + "/", "______~1", ".....", True), "4 files."], 0),
    ([CJK + "\\?.TXT"], [line(CJK + "\\", "a.txt", "A...."), line(CJK + "\\", "b.txt", "A...."),
                         "2 files."], 0),
    ([DECOMPOSED + "/A.TXT"], [line("cafe\u0301/", "a.txt", "A....")], 0),
    ([TWENTY + "x.txt"], [line("stra\u00dfe \u00fcber m\u00fcnch/", "x.txt", "A....")], 0),
    ([LONGER + "y.txt"], [line(LONGER, "y.txt", "A....")], 0),
]


def run_utf8(words, cwd):
    """(stdout lines as UTF-8, status); the output must be UTF-8 throughout."""
    p = subprocess.run([os.path.abspath(MORVEX)] + words, cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    assert p.stderr == b"", p.stderr
    out = p.stdout.decode("utf-8")
    assert out.endswith("\n"), repr(out)
    return out[:-1].split("\n"), p.returncode


class Text(unittest.TestCase):
    def test_prefixes_show_what_was_typed(self):
        with TempTree() as root:
            make_tree(root, TREE)
            for words, out, status in CASES:
                with self.subTest(words[0]):
                    self.assertEqual(run_utf8(words, root), ([SIGN_ON] + out, status))
            # A line whose prefix fits 20 columns takes 51 columns: 51
            # characters for this Latin prefix, two fewer blanks for the two
            # wide characters, one more character for the combining mark.
            for words, length in [([TWENTY + "x.txt"], 51), ([CJK + "/A.TXT"], 49),
                                  ([DECOMPOSED + "/A.TXT"], 52)]:
                lines, _ = run_utf8(words, root)
                self.assertEqual(len(lines[1]), length, words)

    def test_a_change_through_such_a_prefix_reaches_its_files(self):
        with TempTree() as root:
            make_tree(root, TREE)
            self.assertEqual(run_utf8([CJK + "/*.TXT", "+h"], root),
                             ([SIGN_ON, line(CJK + "/", "a.txt", "A..H."),
                               line(CJK + "/", "b.txt", "A..H."), "2 files."], 0))
            for name in ("A.TXT", "B.TXT"):
                self.assertEqual(get_dosattrib(os.path.join(root, CJK, name)), b"0x22")
            self.assertIsNone(get_dosattrib(os.path.join(root, LATIN, "MENU.TXT")))

    def test_a_prefix_that_is_not_utf8_counts_a_column_a_byte(self):
        # A folder named in Latin-1: the byte E9h begins no UTF-8 character,
        # so it is echoed as typed and takes one column.
        with TempTree() as root:
            folder = os.path.join(os.fsencode(root), b"caf\xe9")
            os.mkdir(folder)
            open(os.path.join(folder, b"A.TXT"), "w").close()
            p = subprocess.run([os.path.abspath(MORVEX), b"CAF\xe9/*.*"], cwd=root,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            shown = [line(prefix, name, marks, name != "a.txt").encode("latin-1")
                     for prefix, name, marks in [("caf\xe9/", ".", "....."),
                                                 ("caf\xe9/", "..", "....."),
                                                 ("caf\xe9/", "a.txt", "A....")]]
            self.assertEqual((p.stdout, p.returncode),
                             (b"\n".join([SIGN_ON.encode()] + shown + [b"3 files.", b""]), 0))


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
