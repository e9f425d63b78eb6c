"""morvex.exe under Wine with prefixes beyond ASCII: Latin, Cyrillic and CJK
characters, typed as arguments and in a batch file. Only ASCII letters fold,
the entries listed are the ones written, and the prefix comes back as the
characters typed.

The text of redirected output is checked against both encodings a Windows
console program may state: UTF-8, or the console's output code page (where a
character that the code page has not is '?'). Which one morvex.exe writes,
and what a console shows, the Windows output's own tests say. Skipped (77)
when morvex.exe or Wine is missing."""

import os
import subprocess
import sys
import unittest

import wine_host
from cases import SIGN_ON, line
from host_tree import TempTree, get_dosattrib, make_tree

LATIN = "Caf\u00e9"                                                   # Café
CYRILLIC = "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b-A"  # Документы-A
CJK = "\u6587\u6863X"                                                 # 文档X

# (folder as made and typed, the prefix shown)
PREFIXES = [
    (LATIN, "caf\u00e9\\"),
    (CYRILLIC, "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b-a\\"),
    (CJK, "\u6587\u6863x\\"),
]


def console_code_page():
    """The console's output code page as Wine's chcp reports it; without a
    console (0), the system's OEM code page, which a console starts with."""
    env = wine_host.wine_env()
    p = subprocess.run(["wine", "cmd", "/c", "chcp"], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=wine_host.WINE_TIMEOUT)
    digits = "".join(c for c in p.stdout.decode("ascii", "replace") if c.isdigit())
    if digits.strip("0"):
        return "cp" + digits
    p = subprocess.run(["wine", "reg", "query",
                        "HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage", "/v", "OEMCP"],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       timeout=wine_host.WINE_TIMEOUT)
    words = p.stdout.decode("ascii", "replace").split()
    return "cp" + (words[-1] if words and words[-1].isdigit() else "437")


def encodings(prefix, code_page):
    """The listing of A.TXT and B.TXT under `prefix` in UTF-8 and in
    `code_page`, where each "?" takes one column."""
    def text(shown):
        lines = [SIGN_ON, line(shown, "a.txt", "A..H."), line(shown, "b.txt", "A..H."), "2 files."]
        return "".join(l + "\r\n" for l in lines)
    shown = prefix.encode(code_page, "replace").decode(code_page)
    return {text(prefix).encode("utf-8"), text(shown).encode(code_page)}


def output_bytes(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, env=wine_host.wine_env(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=wine_host.WINE_TIMEOUT)
    return p.stdout, p.returncode


def setUpModule():
    wine_host.make_prefix()


def tearDownModule():
    wine_host.end_prefix()


class Prefixes(unittest.TestCase):
    def setUp(self):
        self.code_page = console_code_page()

    def test_arguments(self):
        for folder, prefix in PREFIXES:
            with self.subTest(folder), TempTree() as root:
                make_tree(root, [folder + "/", folder + "/A.TXT", folder + "/B.TXT"])
                out, status = output_bytes(["wine", wine_host.MORVEX_EXE, folder + "\\*.TXT", "+h"],
                                           root)
                self.assertEqual(status, 0)
                self.assertIn(out, encodings(prefix, self.code_page))
                for name in ("A.TXT", "B.TXT"):
                    self.assertEqual(get_dosattrib(os.path.join(root, folder, name)), b"0x2")

    def test_a_batch_file_in_the_console_code_page(self):
        # cmd reads a batch file in the console's code page: "Caf\x82" is Café
        # in code page 437.
        with TempTree() as root:
            make_tree(root, [LATIN + "/", LATIN + "/A.TXT", LATIN + "/B.TXT"])
            exe = subprocess.run(["winepath", "-w", wine_host.MORVEX_EXE],
                                 env=wine_host.wine_env(), stdout=subprocess.PIPE,
                                 check=True).stdout.decode().strip()
            batch = '@echo off\r\n"%s" %s\\*.TXT +h > OUT.TXT\r\n' % (exe, LATIN)
            with open(os.path.join(root, "RUN.BAT"), "wb") as f:
                f.write(batch.encode(self.code_page))
            _, status = output_bytes(["wine", "cmd", "/c", "RUN.BAT"], root)
            self.assertEqual(status, 0)
            with open(os.path.join(root, "OUT.TXT"), "rb") as f:
                out = f.read()
            self.assertIn(out, encodings("caf\u00e9\\", self.code_page))
            for name in ("A.TXT", "B.TXT"):
                self.assertEqual(get_dosattrib(os.path.join(root, LATIN, name)), b"0x2")


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    result = unittest.main(exit=False).result
    skipped_all = result.testsRun == 0 or len(result.skipped) == result.testsRun
    sys.exit(77 if skipped_all and result.wasSuccessful() else 0 if result.wasSuccessful() else 1)
