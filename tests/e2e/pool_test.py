"""The calls run ahead on threads in a big directory: what the program prints
and stores is byte for byte what the program without its pool prints and
stores, on trees where one entry's write could change what another reads."""

import os
import subprocess
import unittest

from host_tree import MORVEX, TempTree, get_dosattrib, run, set_dosattrib, snapshot, touch

SERIAL = os.environ.get("MORVEX_SERIAL")
ENTRIES = 300  # well above the size where the pool starts


def plain_files(root):
    for i in range(ENTRIES):
        touch(os.path.join(root, "F%04d.TXT" % i))


def hard_links(root):
    # Every fifth file has a second name, some far apart in the listing.
    plain_files(root)
    for i in range(0, ENTRIES, 5):
        os.link(os.path.join(root, "F%04d.TXT" % i), os.path.join(root, "L%04d.TXT" % i))
        os.link(os.path.join(root, "F%04d.TXT" % i), os.path.join(root, "F%04dB.TXT" % i))


def links_and_twins(root):
    # Links to files of the same directory, dangling links, case twins,
    # long names, directories and read-only files side by side.
    plain_files(root)
    for i in range(0, ENTRIES, 7):
        os.symlink("F%04d.TXT" % (i + 1), os.path.join(root, "A%04d.TXT" % i))
        os.symlink("MISSING", os.path.join(root, "D%04d.TXT" % i))
        touch(os.path.join(root, "f%04d.txt" % i))
        touch(os.path.join(root, "Long name %04d.text" % i), 0o444)
        os.mkdir(os.path.join(root, "SUB%04d" % i))


def refused_and_unreadable(root):
    # Values nobody can read and a file that refuses every write, among many.
    plain_files(root)
    for i in range(3, ENTRIES, 11):
        set_dosattrib(os.path.join(root, "F%04d.TXT" % i), b"\x01garbage")
    for i in range(5, ENTRIES, 13):
        set_dosattrib(os.path.join(root, "F%04d.TXT" % i), b"0x26")
    subprocess.run(["chattr", "+i", os.path.join(root, "F0150.TXT")], stderr=subprocess.DEVNULL)


MOUNTED_OVER = range(0, ENTRIES, 50)


def files_mounted_over(root):
    # Files with another file bind-mounted on them: the directory read gives
    # the inode under the mount, the name reaches the one mounted.
    plain_files(root)
    os.mkdir(os.path.join(root, "SRC"))
    for i in MOUNTED_OVER:
        source = os.path.join(root, "SRC", "S%04d" % i)
        touch(source)
        set_dosattrib(source, b"0x22")
        if subprocess.run(["mount", "--bind", source, os.path.join(root, "F%04d.TXT" % i)],
                          stderr=subprocess.DEVNULL).returncode != 0:
            raise unittest.SkipTest("cannot bind-mount here")


def read_in_batches(root):
    # Enough entries for a listing's look-ups to start while the directory is
    # still read, batch after batch, with the other trees' kinds among them.
    for i in range(6000):
        touch(os.path.join(root, "B%05d.TXT" % i))
    for i in range(0, 6000, 97):
        set_dosattrib(os.path.join(root, "B%05d.TXT" % i), b"0x26")
        os.symlink("B%05d.TXT" % (i + 1), os.path.join(root, "A%05d.TXT" % i))
        os.symlink("MISSING", os.path.join(root, "D%05d.TXT" % i))
        touch(os.path.join(root, "b%05d.txt" % i))
        touch(os.path.join(root, "Long name %05d.text" % i), 0o444)
        os.mkdir(os.path.join(root, "SUB%05d" % i))
        set_dosattrib(os.path.join(root, "B%05d.TXT" % (i + 3)), b"\x01garbage")


TREES = [("hard links", hard_links), ("links and twins", links_and_twins),
         ("refused and unreadable", refused_and_unreadable), ("read in batches", read_in_batches),
         ("files mounted over", files_mounted_over)]
RUNS = [["*.*"], ["*.*", "+h"], ["*.*", "+r", "-a"], ["*.*"], ["*.*", "-r", "+s"], ["f*.txt", "-h"],
        ["*"], ["????????.???"], ["long name*.text", "+h"], ["*********.***"]]


def output(program, words, cwd):
    p = subprocess.run([program] + words, cwd=cwd, stdout=subprocess.PIPE)
    return p.stdout, p.returncode


@unittest.skipUnless(SERIAL, "MORVEX_SERIAL names the program without its pool")
class SameAsSerial(unittest.TestCase):
    def test_trees(self):
        for name, build in TREES:
            with self.subTest(name), TempTree() as pooled, TempTree() as serial:
                build(pooled)
                build(serial)
                try:
                    for words in RUNS:
                        self.assertEqual(output(os.path.abspath(MORVEX), words, pooled),
                                         output(os.path.abspath(SERIAL), words, serial), words)
                        self.assertEqual(snapshot(pooled), snapshot(serial), words)
                finally:
                    for top in (pooled, serial):
                        subprocess.run(["chattr", "-i", os.path.join(top, "F0150.TXT")],
                                       stderr=subprocess.DEVNULL)
                        if build is files_mounted_over:
                            for i in MOUNTED_OVER:
                                subprocess.run(["umount", os.path.join(top, "F%04d.TXT" % i)],
                                               stderr=subprocess.DEVNULL)


class LongPatternAhead(unittest.TestCase):
    def test_a_long_pattern_changes_its_matches_alone(self):
        # Written ahead on the pool's threads, a pattern longer than 8.3
        # reaches the host names it matches, not the .jpe files that its cut
        # would reach.
        with TempTree() as root:
            for i in range(ENTRIES):
                touch(os.path.join(root, "Holiday photo %04d.jpeg" % i))
                touch(os.path.join(root, "x%04d.jpe" % i))
            lines, status = run(["Holiday*.jpeg", "+h"], root)
            self.assertEqual((len(lines), lines[-1], status), (ENTRIES + 2, "%d files." % ENTRIES, 0))
            stored = {n: get_dosattrib(os.path.join(root, n)) for n in os.listdir(root)}
            self.assertEqual({n for n, v in stored.items() if v == b"0x22"},
                             {"Holiday photo %04d.jpeg" % i for i in range(ENTRIES)})
            self.assertEqual({n for n, v in stored.items() if v is None},
                             {"x%04d.jpe" % i for i in range(ENTRIES)})


if __name__ == "__main__":
    unittest.main()
