"""Listings of host trees that only a Linux host has: long names, case
twins, attribute records, links and entries that cannot be read."""

import os
import sys
import unittest

from cases import SIGN_ON, line
from host_tree import NOBODY, TempTree, get_dosattrib, mounted, run, set_dosattrib, touch


class Listing(unittest.TestCase):
    def test_long_names_and_case_twins(self):
        with TempTree() as root:
            for name in ["README", "readme", "longfilename.txt", ".bashrc", "caf\u00e9.txt"]:
                touch(os.path.join(root, name))
            os.mkdir(os.path.join(root, "Src"))
            os.mkdir(os.path.join(root, "src"))
            touch(os.path.join(root, "Src", "upper.c"))
            touch(os.path.join(root, "src", "lower.c"))
            lines, status = run(["*.*"], root)
            self.assertEqual(lines, [
                SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True),
                line("", "bashrc~1", "A...."), line("", "readme", "A...."),
                line("", "src", ".....", True), line("", "caf_~1.txt", "A...."),
                line("", "longfi~1.txt", "A...."), line("", "readme~1", "A...."),
                line("", "src~1", ".....", True), "9 files."])
            self.assertEqual(status, 0)
            # A directory is found by host name first, then by its 8.3 name.
            for pattern, prefix, name in [("Src/*.c", "src/", "upper.c"),
                                          ("src/*.c", "src/", "lower.c"),
                                          ("SRC~1\\*.C", "src~1\\", "lower.c"),
                                          ("LONGFI~1.TXT", "", "longfi~1.txt")]:
                with self.subTest(pattern):
                    lines, status = run([pattern], root)
                    self.assertEqual(lines, [SIGN_ON, line(prefix, name, "A....")])

    def test_a_typed_name_reaches_the_file_it_names(self):
        # A long name is matched against the host names as typed, then
        # equal under the fold, never cut onto another entry's 8.3 name; a
        # name typed exactly as a host name reaches that entry first; a
        # wildcard pattern that is no 8.3 pattern is matched against the
        # host names; 8.3 patterns and other 8.3 names keep DOS's rule.
        names = ["report_final_v2.doc", "report_f.doc", "Meeting notes.txt", "meeting NOTES.txt",
                 "README", "readme", "longfilename.txt", "noext", "a+b.txt", "Notes.TXT",
                 "notes.txt", "Holiday photo 0001.jpeg", "Holiday photo 0002.jpeg", "x.jpe",
                 "a.tar.gz", "b.tar"]
        cases = [
            ("report_final_v2.doc", ["report~1.doc"]),
            ("REPORT_FINAL_V2.DOC", ["report~1.doc"]),
            ("report_final_v3.doc", []),           # a typo reaches no neighbour
            ("report_f.doc", ["report_f.doc"]),
            ("Meeting notes.txt", ["meetin~1.txt"]),
            ("meeting NOTES.txt", ["meetin~2.txt"]),  # the exact name first
            ("MEETING NOTES.TXT", ["meetin~1.txt"]),  # else the first equal under the fold
            ("longfilename.txt", ["longfi~1.txt"]),
            ("longfilena.txt", []),
            ("readme", ["readme~1"]),               # the exact name first
            ("README", ["readme"]),
            ("Readme", ["readme"]),                 # else an 8.3 name: README's
            ("notes.txt", ["notes~1.txt"]),
            ("NOTES.TXT", ["notes.txt"]),
            ("README~1", ["readme~1"]),
            ("noext.", ["noext"]),                  # DOS's NAME. for no extension
            ("a+b.txt", ["a_b~1.txt"]),
            ("report*.doc", ["report_f.doc", "report~1.doc"]),
            ("meetin~?.txt", ["meetin~1.txt", "meetin~2.txt"]),
            # Patterns longer than 8.3 reach the host names they match.
            ("report_final*.doc", ["report~1.doc"]),
            ("REPORT_FINAL*.DOC", ["report~1.doc"]),
            ("report_fi*.doc", ["report~1.doc"]),
            ("Holiday*.jpeg", ["holida~1.jpe", "holida~2.jpe"]),
            ("holida*.jpeg", ["holida~1.jpe", "holida~2.jpe"]),
            ("*.jpeg", ["holida~1.jpe", "holida~2.jpe"]),
            ("*photo 000?.jpeg", ["holida~1.jpe", "holida~2.jpe"]),
            ("*.tar.gz", ["atar~1.gz"]),
            ("meeting*notes.txt", ["meetin~1.txt", "meetin~2.txt"]),
            ("*.jpe", ["holida~1.jpe", "holida~2.jpe", "x.jpe"]),  # 8.3: DOS's rule
            ("*.tar", ["b.tar"]),
        ]
        with TempTree() as root:
            for name in names:
                touch(os.path.join(root, name))
            for pattern, found in cases:
                with self.subTest(pattern):
                    out = [line("", name, "A....") for name in found] or ["File not found"]
                    out += ["%d files." % len(found)] if len(found) > 1 else []
                    self.assertEqual(run([pattern], root), ([SIGN_ON] + out, 0 if found else 1))
            # An 8.3 pattern is DOS's, whatever it holds: "*notes*" is "*".
            self.assertEqual(run(["*notes*"], root), run(["*"], root))
            # The change reaches that file and no other.
            self.assertEqual(run(["report_final_v2.doc", "+h"], root),
                             ([SIGN_ON, line("", "report~1.doc", "A..H.")], 0))
            self.assertEqual(run(["Meeting notes.txt", "+s"], root),
                             ([SIGN_ON, line("", "meetin~1.txt", "AS...")], 0))
            self.assertEqual(run(["report_final*.doc", "+r"], root),
                             ([SIGN_ON, line("", "report~1.doc", "A.RH.")], 0))
            self.assertEqual(run(["readme", "+h"], root),
                             ([SIGN_ON, line("", "readme~1", "A..H.")], 0))
            self.assertEqual(run(["notes.txt", "+s"], root),
                             ([SIGN_ON, line("", "notes~1.txt", "AS...")], 0))
            stored = {name: get_dosattrib(os.path.join(root, name)) for name in names}
            self.assertEqual({n: v for n, v in stored.items() if v is not None},
                             {"report_final_v2.doc": b"0x23", "Meeting notes.txt": b"0x24",
                              "readme": b"0x22", "notes.txt": b"0x24"})

    def test_attribute_records_of_every_writer(self):
        samba_v5 = bytes([0, 0, 5, 0, 5, 0, 0, 0, 0x11, 0, 0, 0, 0x27, 0, 0, 0]) + bytes(8)
        values = [
            ("A.TXT", b"0x2", "...H."),          # Wine: hidden, no archive
            ("B.TXT", b"0x24\0", "AS..."),       # dosemu2, with its NUL
            ("C.TXT", samba_v5, "ASRH."),        # Samba 4.17
            ("D.TXT", b"garbage", "A...."),      # unreadable: as if none
            ("E.TXT", samba_v5[:-1], "A...."),   # truncated record
        ]
        with TempTree() as root:
            for name, value, _ in values:
                touch(os.path.join(root, name))
                set_dosattrib(os.path.join(root, name), value)
            os.mkdir(os.path.join(root, "HIDDIR"))
            set_dosattrib(os.path.join(root, "HIDDIR"), b"0x12")
            lines, _ = run(["*.*"], root)
            expected = [line("", n.lower(), marks) for n, _, marks in values]
            expected.insert(5, line("", "hiddir", "...H.", True))
            self.assertEqual(lines[3:-1], expected)

    def test_links_count_as_their_targets(self):
        with TempTree() as root:
            touch(os.path.join(root, "target.txt"))
            os.mkdir(os.path.join(root, "dir"))
            os.symlink("target.txt", os.path.join(root, "file.lnk"))
            os.symlink("dir", os.path.join(root, "dir.lnk"))
            os.symlink("missing", os.path.join(root, "dangle"))
            lines, _ = run(["*.*"], root, errors=["morvex: dangle: No such file or directory"])
            self.assertEqual(lines[3:-1], [
                line("", "dangle", "ASRHV", True), line("", "dir", ".....", True),
                line("", "dir.lnk", ".....", True), line("", "file.lnk", "A...."),
                line("", "target.txt", "A....")])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run as another user")
    def test_unsearchable_directory_lists_every_mark(self):
        with TempTree() as root:
            locked = os.path.join(root, "LOCKED")
            os.mkdir(locked)
            touch(os.path.join(locked, "A.TXT"))
            touch(os.path.join(locked, "B.TXT"))
            os.chmod(locked, 0o744)  # others may read the names, not reach the files
            lines, status = run(["locked/*.txt"], root, user=NOBODY,
                                errors=["morvex: locked/a.txt: Permission denied",
                                        "morvex: locked/b.txt: Permission denied"])
            self.assertEqual(lines, [SIGN_ON, line("locked/", "a.txt", "ASRHV", True),
                                     line("locked/", "b.txt", "ASRHV", True), "2 files."])
            self.assertEqual(status, 0)
            # A directory that cannot be read is "File not found", and why.
            os.chmod(locked, 0o700)
            for pattern in ["LOCKED\*.*", "locked\deeper\*.*"]:
                with self.subTest(pattern):
                    self.assertEqual(
                        run([pattern], root, user=NOBODY, errors=[
                            "morvex: %s: Permission denied" % pattern[:-3].lower()]),
                        ([SIGN_ON, "File not found"], 1))

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run as another user")
    def test_value_the_user_may_not_read_lists_every_mark(self):
        # A record the user may not read is a failed read, not a plain file,
        # and is never written.
        with TempTree() as root:
            path = os.path.join(root, "SECRET.TXT")
            touch(path)
            set_dosattrib(path, b"0x26")
            os.chmod(path, 0o600)
            for words, status in ((["secret.txt"], 0), (["secret.txt", "-h"], 0)):
                with self.subTest(" ".join(words)):
                    self.assertEqual(run(words, root, user=NOBODY,
                                         errors=["morvex: secret.txt: Permission denied"]),
                                     ([SIGN_ON, line("", "secret.txt", "ASRHV", True)], status))
            self.assertEqual(get_dosattrib(path), b"0x26")

    @unittest.skipUnless(os.geteuid() == 0, "needs root to mount a tmpfs")
    def test_more_entries_than_a_16_bit_count(self):
        with TempTree() as root:
            with mounted(["-t", "tmpfs", "-o", "nr_inodes=70000", "none"], root):
                for n in range(65540):
                    os.close(os.open(os.path.join(root, "F%05d" % n), os.O_CREAT | os.O_WRONLY))
                lines, status = run(["*.*"], root)
                self.assertEqual((len(lines), lines[-1], status), (65544, "65542 files.", 0))

    def test_paths_that_name_nothing(self):
        with TempTree() as root:
            os.mkdir(os.path.join(root, "SUB"))
            touch(os.path.join(root, "SUB", "X"))
            for pattern in ["C:*.*", "SUB\\", "", "NONE\\*.*", "SUB\\\\X", "S*\\X", "SUB\\X\\*.*"]:
                with self.subTest(pattern):
                    self.assertEqual(run([pattern], root), ([SIGN_ON, "File not found"], 1))
            # The root has no "." or "..".
            lines, _ = run(["/*"], root)
            self.assertNotIn(line("/", ".", ".....", True), lines)
            self.assertEqual(run(["/.."], root), ([SIGN_ON, "File not found"], 1))

    def test_path_limit(self):
        with TempTree() as root:
            touch(os.path.join(root, "X.Q"))
            # 4095 bytes fit the path buffer and are searched; 4096 are not.
            fits = "./" * 2046 + "X.Q"
            self.assertEqual(len(fits), 4095)
            lines, status = run([fits], root)
            self.assertEqual(lines, [SIGN_ON, line("./" * 2046, "x.q", "A....")])
            self.assertEqual(run([fits + "?"], root), ([SIGN_ON, "File not found"], 1))


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
