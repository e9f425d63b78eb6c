"""What the host program says on standard error: one line for each entry
whose change was refused, each entry listed unread and each directory that
could not be searched, with the system's reason; standard output and the
exit status are those of a run that says nothing."""

import os
import pty
import subprocess
import sys
import unittest

from cases import SIGN_ON, line
from host_tree import MORVEX, NOBODY, TempTree, get_dosattrib, run, set_dosattrib, touch

EVERY_MARK = "ASRHV"
AS_NOBODY = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
needs_root = unittest.skipUnless(os.geteuid() == 0, "needs root to run as another user")


def chattr(flag, path):
    if subprocess.run(["chattr", flag, path], stderr=subprocess.DEVNULL).returncode != 0:
        raise unittest.SkipTest("no immutable files here")


def ls_quoted(folder, name):
    """How ls quotes the host name `name` (bytes) for a shell."""
    p = subprocess.run(["ls", "-d", "--quoting-style=shell-escape", "--", name], cwd=folder,
                       stdout=subprocess.PIPE, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return p.stdout.rstrip(b"\n")


def run_to(where, words, cwd, user=False):
    """(standard output, standard error) of a run whose standard output is
    `where`: "terminal", "file" or "pipe"."""
    command = (AS_NOBODY if user else []) + [os.path.abspath(MORVEX)] + words
    if where == "pipe":
        p = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return p.stdout, p.stderr, p.returncode
    if where == "file":
        with open(os.path.join(cwd, "..", "out.txt"), "w+b") as f:
            p = subprocess.run(command, cwd=cwd, stdout=f, stderr=subprocess.PIPE)
            f.seek(0)
            return f.read(), p.stderr, p.returncode
    main, follower = pty.openpty()
    p = subprocess.Popen(command, cwd=cwd, stdout=follower, stderr=subprocess.PIPE)
    os.close(follower)
    text = b""
    while True:
        try:
            chunk = os.read(main, 65536)
        except OSError:  # the program has ended and closed the terminal
            break
        if not chunk:
            break
        text += chunk
    os.close(main)
    said = p.communicate()[1]
    return text.replace(b"\r\n", b"\n"), said, p.returncode


class Refusals(unittest.TestCase):
    def test_refused_entries_say_why_and_the_listing_stays(self):
        # An immutable file, a value no writer made, and directories: each
        # drops out of the listing as before, and says why.
        with TempTree() as root:
            for n in ("garbage", "imm", "normal"):
                touch(os.path.join(root, n))
            os.mkdir(os.path.join(root, "games"))
            set_dosattrib(os.path.join(root, "garbage"), b"hello world")
            chattr("+i", os.path.join(root, "imm"))
            try:
                self.assertEqual(
                    run(["*.*", "+h"], root, errors=[
                        "morvex: .: Is a directory", "morvex: ..: Is a directory",
                        "morvex: games: Is a directory",
                        "morvex: garbage: Unreadable user.DOSATTRIB value, kept as it is",
                        "morvex: imm: Operation not permitted"]),
                    ([SIGN_ON, line("", "normal", "A..H.")], 0))
                self.assertEqual(
                    run(["GAMES\\..\\IMM", "+r"], root,
                        errors=["morvex: games\\..\\imm: Operation not permitted"]),
                    ([SIGN_ON, "Illegal attribute change"], 1))
            finally:
                chattr("-i", os.path.join(root, "imm"))
            self.assertEqual(get_dosattrib(os.path.join(root, "garbage")), b"hello world")
            # A listing that changes nothing reads them all, and says nothing.
            lines, status = run(["*.*"], root)
            self.assertEqual((len(lines), status), (8, 0))

    @needs_root
    def test_the_same_lines_to_a_terminal_a_file_and_a_pipe(self):
        with TempTree() as top:
            root = os.path.join(top, "DIR")
            os.mkdir(root)
            for n in ("A.TXT", "B.TXT", "Long name.txt"):
                touch(os.path.join(root, n))
            os.chown(os.path.join(root, "B.TXT"), NOBODY, NOBODY)
            said = (b"morvex: a.txt: Operation not permitted\n"
                    b"morvex: longna~1.txt ('Long name.txt'): Operation not permitted\n")
            for where in ("terminal", "file", "pipe"):
                with self.subTest(where):
                    self.assertEqual(run_to(where, ["*.txt", "+s"], root, user=True),
                                     ((SIGN_ON + "\n" + line("", "b.txt", "AS...") + "\n").encode(),
                                      said, 0))

    @needs_root
    def test_host_names_are_quoted_as_ls_quotes_them(self):
        # Names another user owns: every change is refused, and each line
        # names the entry by its 8.3 name and its host name, quoted so that
        # no control byte, escape sequence or stray byte reaches the terminal.
        names = [b"\x1b[2J\x1b]0;owned\x07.txt", b"new\nline", b"tab\there", b"del\x7f",
                 b"bad\xff\xfe.txt", b"\xc2\x9b31m.csi", b"caf\xc3\xa9.txt", b"it's",
                 b"it's $HOME", b"Meeting notes.txt", b"~home", b"#hash", b"a#b", b"x=y",
                 b"{braces}", b"-rf"]
        with TempTree() as root:
            for n in names:
                touch(os.path.join(os.fsencode(root), n))
            p = subprocess.run(AS_NOBODY + [os.path.abspath(MORVEX), "*.*", "+h"], cwd=root,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual((p.stdout, p.returncode),
                             ((SIGN_ON + "\nIllegal attribute change\n").encode(), 1))
            said = p.stderr.split(b"\n")
            self.assertEqual(said[-1], b"")
            self.assertTrue(all(0x20 <= c < 0x7F or c >= 0xA0 for l in said for c in l), said)
            quoted = {}
            self.assertEqual(said[:2], [b"morvex: .: Is a directory", b"morvex: ..: Is a directory"])
            for l in said[2:-1]:
                self.assertTrue(l.startswith(b"morvex: "), l)
                self.assertTrue(l.endswith(b": Operation not permitted"), l)
                quoted[l[len(b"morvex: "):-len(b": Operation not permitted")]] = l
            listed = [l[20:34].strip().encode() for l in run(["*.*"], root)[0][3:-1]]
            self.assertEqual(len(listed), len(names))
            # Listed in byte order of the host names, as the lines come.
            for short, host in zip(listed, sorted(names)):
                with self.subTest(host):
                    expected = short if host.lower() == short else (
                        short + b" (" + ls_quoted(root, host) + b")")
                    self.assertIn(expected, quoted)

    @needs_root
    def test_one_line_for_every_entry_of_a_big_directory(self):
        # Big enough for the calls to run on threads, ahead of the listing:
        # each failure still comes out once, in the listing's order, with
        # its reason, and stdout is what a run that says nothing prints.
        count = 2000
        names = ["F%04d.TXT" % i for i in range(count)]
        with TempTree() as top:
            root = os.path.join(top, "DIR")
            os.mkdir(root)
            for n in names:
                touch(os.path.join(root, n))
            refused = ["morvex: dir/%s: Operation not permitted" % n.lower() for n in names]
            self.assertEqual(
                run(["dir/*.txt", "+h"], top, user=NOBODY, errors=refused),
                ([SIGN_ON, "Illegal attribute change"], 1))
            self.assertEqual(get_dosattrib(os.path.join(root, names[-1])), None)
            # Names that can be read but not looked at: every entry unread.
            os.chmod(root, 0o744)
            unread = ["morvex: dir/%s: Permission denied" % n for n in (".", "..")] + [
                "morvex: dir/%s: Permission denied" % n.lower() for n in names]
            for words in (["dir/*.*"], ["dir/*.txt", "-a"]):
                with self.subTest(words):
                    lines, status = run(words, top, user=NOBODY,
                                        errors=unread[2:] if "+" in words[0] or "-a" in words
                                        else unread)
                    self.assertEqual(status, 0)
                    self.assertEqual(lines[-1], "%d files." % (len(lines) - 2))
                    self.assertTrue(all(EVERY_MARK in l.replace(" ", "") for l in lines[1:-1]))

    @needs_root
    def test_a_directory_that_cannot_be_searched(self):
        with TempTree() as root:
            os.mkdir(os.path.join(root, "locked"))
            os.mkdir(os.path.join(root, "locked", "in"))
            touch(os.path.join(root, "locked", "in", "A.TXT"))
            os.chmod(os.path.join(root, "locked"), 0o700)
            not_found = ([SIGN_ON, "File not found"], 1)
            for pattern, errors in [
                    ("locked\\*.*", ["morvex: locked\\: Permission denied"]),
                    ("LOCKED\\IN\\A.TXT", ["morvex: locked\\in\\: Permission denied"]),
                    # Missing is "File not found" alone, as before.
                    ("missing\\*.*", []), ("locked\\in\\a.txt\\*.*", [])]:
                with self.subTest(pattern):
                    user = NOBODY if errors else None
                    self.assertEqual(run([pattern], root, user=user, errors=errors), not_found)

    @needs_root
    def test_a_typed_directory_is_quoted_where_it_could_drive_the_terminal(self):
        # A directory typed (from a script's loop as often as a keyboard)
        # reaches standard error quoted as a host name is, where a byte of it
        # could drive the terminal; standard output keeps it as typed.
        escape = "d\x1b[1mx"
        with TempTree() as root:
            for name, mode in ((escape, 0o700), ("peek" + escape, 0o744)):
                os.mkdir(os.path.join(root, name))
                touch(os.path.join(root, name, "A.TXT"))
                os.chmod(os.path.join(root, name), mode)
            unread = [line("peek" + escape + "/", "a.txt", EVERY_MARK, True)]
            for pattern, out, status, errors in [
                    (escape + "\\*.*", ["File not found"], 1,
                     ["morvex: 'd'$'\\033''[1mx\\': Permission denied"]),
                    ("peek" + escape + "/*.TXT", unread, 0,
                     ["morvex: 'peekd'$'\\033''[1mx/a.txt': Permission denied"]),
                    ("peek" + escape + "/A.TXT", unread, 0,
                     ["morvex: 'peekd'$'\\033''[1mx/a.txt': Permission denied"])]:
                with self.subTest(pattern):
                    self.assertEqual(run([pattern], root, user=NOBODY, errors=errors),
                                     ([SIGN_ON] + out, status))


class LostOutput(unittest.TestCase):
    def test_output_to_a_full_device_is_said_and_the_status_stays(self):
        # A listing longer than stdio's buffer loses lines in the middle of
        # the run, a short one at its end; either way the status is the
        # command's, and standard error says why once.
        with TempTree() as root:
            for i in range(300):
                touch(os.path.join(root, "F%03d.TXT" % i))
            said = b"morvex: standard output: No space left on device\n"
            for words, status in ((["*.txt"], 0), (["f000.txt", "+h"], 0), (["*.zzz"], 1),
                                  (["--version"], 0)):
                with self.subTest(words), open("/dev/full", "wb") as full:
                    p = subprocess.run([os.path.abspath(MORVEX)] + words, cwd=root, stdout=full,
                                       stderr=subprocess.PIPE)
                    self.assertEqual((p.stderr, p.returncode), (said, status))
            self.assertEqual(get_dosattrib(os.path.join(root, "F000.TXT")), b"0x22")

    def test_a_reader_that_goes_away(self):
        # The shell's 141: the listing ends by SIGPIPE, and says nothing.
        with TempTree() as root:
            for i in range(3000):
                touch(os.path.join(root, "F%04d.TXT" % i))
            p = subprocess.Popen([os.path.abspath(MORVEX), "*.txt"], cwd=root,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            p.stdout.readline()
            p.stdout.close()
            said = p.stderr.read()
            p.stderr.close()
            self.assertEqual((p.wait(), said), (-13, b""))


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
