"""The host program's own answers: --help and --version as the only word."""

import os
import sys
import unittest

from host_tree import TempTree, run

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class HelpAndVersion(unittest.TestCase):
    def test_answered_before_any_search(self):
        # A file of each name is there, and must not be listed.
        cases = [
            ("--help", "Usage: morvex [pattern [change-word ...]]", "Manual: man morvex once installed"),
            ("--version", "morvex 2.11", "BSD 2-Clause licence"),
        ]
        with TempTree() as root:
            for word, _, _ in cases:
                open(os.path.join(root, word), "w").close()
            for word, first, later in cases:
                with self.subTest(word):
                    lines, status = run([word], root)
                    self.assertEqual(lines[0], first)
                    self.assertIn(later, "\n".join(lines))
                    self.assertEqual(status, 0)

    def test_help_names_a_manual_there_before_installing(self):
        with TempTree() as root:
            lines, _ = run(["--help"], root)
        manual = [l for l in lines if l.startswith("Manual:")]
        self.assertEqual(len(manual), 1)
        page = manual[0].rsplit("man -l ", 1)[-1]
        self.assertTrue(os.path.isfile(os.path.join(SOURCE, page)), page)


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
