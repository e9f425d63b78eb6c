"""Runs every row of the shared case table against the host program."""

import sys
import unittest

from cases import ROWS
from host_tree import TempTree, make_tree, run


class CaseTable(unittest.TestCase):
    def test_rows(self):
        for row in ROWS:
            if "host" not in row.hosts:
                continue
            with self.subTest(row.name), TempTree() as root:
                make_tree(root, row.tree)
                lines, status = run(row.words, root)
                self.assertEqual(lines, row.out)
                self.assertEqual(status, row.status)


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
