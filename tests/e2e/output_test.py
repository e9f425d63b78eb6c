"""Standard output as users send it: to a terminal, a file and a pipe. A
stop never waits for a reader, and what it leaves changed has its whole line
in what the system took; a stopped run says the output it lost; a pipe's
reader never gets part of a line."""

import contextlib
import fcntl
import glob
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from host_tree import MORVEX, TempTree, get_dosattrib, snapshot, touch

SERIAL = os.environ.get("MORVEX_SERIAL")
PIPE_BUF = select.PIPE_BUF
HIDDEN = 0x02


def need_user_xattrs(root):
    probe = os.path.join(root, "probe")
    touch(probe)
    try:
        os.setxattr(probe, "user.DOSATTRIB", b"0x20")
    except OSError:
        raise unittest.SkipTest("no user extended attributes here")
    finally:
        os.remove(probe)


def make_files(root, count):
    for i in range(count):
        touch(os.path.join(root, "F%05d.TXT" % i))


def hidden_names(root):
    names = set()
    for name in os.listdir(root):
        word = get_dosattrib(os.path.join(root, name))
        if word is not None and int(word.split(b"\0")[0], 16) & HIDDEN:
            names.add(name.upper())
    return names


def changed_lines(text):
    """The names of the whole lines that show hidden set."""
    rows = text.decode().split("\n")[1:-1]
    return {row.split()[0].upper() for row in rows if row.endswith(" ") and "H" in row.split()[1:]}


def settled(fd):
    """Waits until the bytes waiting on `fd` stop growing: the writer waits."""
    last, still_since = -1, time.monotonic()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        waiting = int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")
        if waiting != last:
            last, still_since = waiting, time.monotonic()
        elif waiting > 0 and time.monotonic() - still_since > 0.2:
            return
        time.sleep(0.01)
    raise AssertionError("the output never filled")


def drain(fd):
    """What the system took and nobody read, once the writer has ended."""
    os.set_blocking(fd, False)
    taken = b""
    while True:
        try:
            piece = os.read(fd, 65536)
        except (BlockingIOError, OSError):  # a terminal's end says EIO
            return taken
        if not piece:
            return taken
        taken += piece


@contextlib.contextmanager
def nobody_reading(target):
    """A pipe or a terminal whose reader never reads and never quits: yields
    (the program's end, the reader's end, how to stop it as its user would)."""
    if target == "pipe":
        reader, writer = os.pipe()
        try:
            yield writer, reader, lambda p: p.send_signal(signal.SIGINT)
        finally:
            os.close(reader)
            with contextlib.suppress(OSError):
                os.close(writer)
        return
    master, slave = os.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST  # lines as written
    # No echo of the Ctrl-C, and the terminal keeps the output it took.
    attrs[3] = (attrs[3] & ~termios.ECHO) | termios.ISIG | termios.NOFLSH
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    try:
        yield slave, master, lambda p: os.write(master, b"\x03")  # Ctrl-C
    finally:
        os.close(master)
        with contextlib.suppress(OSError):
            os.close(slave)


def take_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class StopWithNobodyReading(unittest.TestCase):
    """The run waits on a full pipe or terminal; Ctrl-C ends it by SIGINT at
    once, every entry left changed has its whole line in what the system took,
    and every other is as it was."""

    def stop_waiting_run(self, program, target, words, count):
        with TempTree() as root:
            need_user_xattrs(root)
            make_files(root, count)
            before = snapshot(root)
            with nobody_reading(target) as (out, reader, interrupt):
                terminal = target == "terminal"
                p = subprocess.Popen([os.path.abspath(program)] + words, cwd=root,
                                     stdin=out if terminal else subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, start_new_session=True,
                                     preexec_fn=take_terminal if terminal else None)
                os.close(out)
                settled(reader)
                interrupt(p)
                try:
                    status = p.wait(timeout=20)  # at once; the bound is for a loaded machine
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
                    self.fail("the stop waited for a reader")
                taken = drain(reader)
            self.assertEqual(status, -signal.SIGINT)
            self.assertTrue(taken.endswith(b"\n"), taken[-80:])
            if len(words) > 1:
                printed = changed_lines(taken)
                self.assertTrue(printed)
                self.assertEqual(hidden_names(root), printed)
                after = snapshot(root)
                for name in before:
                    if name.upper() not in printed:
                        self.assertEqual(after[name], before[name], name)

    def test_a_stop_never_waits_for_a_reader(self):
        programs = [("pooled", MORVEX)] + ([("serial", SERIAL)] if SERIAL else [])
        for label, program in programs:
            for target in ("pipe", "terminal"):
                for words in (["*.TXT", "+h"], ["*.TXT"]):
                    with self.subTest(program=label, target=target, words=words):
                        self.stop_waiting_run(program, target, words, 5000)


def wait_changing(root, names):
    """Waits until the run has changed one of `names`: it is under way."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for name in names:
            word = get_dosattrib(os.path.join(root, name))
            if word is not None and int(word.split(b"\0")[0], 16) & HIDDEN:
                return
    raise AssertionError("the run changed nothing")


class LostOutputOfAStoppedRun(unittest.TestCase):
    def test_a_stopped_run_on_a_full_device_says_so(self):
        with TempTree() as root:
            need_user_xattrs(root)
            make_files(root, 20000)
            first = ["F%05d.TXT" % i for i in range(32)]
            stopped = False
            for attempt in range(3):
                with open("/dev/full", "wb") as full, tempfile.TemporaryFile() as err:
                    p = subprocess.Popen([os.path.abspath(MORVEX), "*.TXT", "+h"], cwd=root,
                                         stdout=full, stderr=err)
                    wait_changing(root, first)
                    p.send_signal(signal.SIGTERM)
                    status = p.wait()
                    err.seek(0)
                    said = err.read().decode()
                self.assertIn(status, (-signal.SIGTERM, 0))
                self.assertEqual(said.count("morvex: standard output: No space left on device\n"),
                                 1, said)
                stopped = stopped or status == -signal.SIGTERM
                for name in os.listdir(root):
                    with contextlib.suppress(OSError):
                        os.removexattr(os.path.join(root, name), "user.DOSATTRIB")
                if stopped:
                    break
            self.assertTrue(stopped, "every run ended before its stop")


WRITE = re.compile(r"^write\(1, .*\)\s*= (\d+)$")


def write_sizes(program, words, cwd, out):
    """Runs the program under strace with standard output on `out`, and
    returns the sizes the system took of each write to it."""
    # The leak checker cannot run under a tracer; every other check can.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    with tempfile.TemporaryDirectory(prefix="morvex-strace-") as logs:
        prefix = os.path.join(logs, "trace")
        p = subprocess.Popen(["strace", "-ff", "-qq", "-s", "0", "-e", "trace=write,writev,pwrite64",
                              "-o", prefix, os.path.abspath(program)] + words,
                             cwd=cwd, env=env, stdout=out, stderr=subprocess.DEVNULL)
        status = p.wait()
        sizes = []
        for log in sorted(glob.glob(prefix + ".*")):
            with open(log) as f:
                for row in f:
                    if row.startswith(("writev(1,", "pwrite64(1,")):
                        raise AssertionError("standard output written otherwise: " + row)
                    m = WRITE.match(row.strip())
                    if m:
                        sizes.append(int(m.group(1)))
        return status, sizes


def read_terminal(master):
    """Everything written to the terminal, until its last writer closes it."""
    text = b""
    while True:
        try:
            piece = os.read(master, 65536)
        except OSError:  # EIO: no writer is left
            return text
        if not piece:
            return text
        text += piece


class WritesOfWholeLines(unittest.TestCase):
    """Each write to a file or a pipe is at most PIPE_BUF bytes and ends at a
    line feed; to a terminal, each is one line."""

    def check_pieces(self, sizes, text, what, one_line_each=False):
        self.assertEqual(sum(sizes), len(text), what)
        at = 0
        for size in sizes:
            piece = text[at:at + size]
            at += size
            self.assertLessEqual(size, PIPE_BUF, what)
            self.assertTrue(piece.endswith(b"\n"), (what, piece[-60:]))
            if one_line_each:
                self.assertEqual(piece.count(b"\n"), 1, (what, piece[:120]))

    def test_write_sizes(self):
        if subprocess.run(["strace", "-qq", "-e", "trace=none", "true"],
                          stderr=subprocess.DEVNULL).returncode != 0:
            raise unittest.SkipTest("strace cannot trace here")
        with TempTree() as root:
            need_user_xattrs(root)
            make_files(root, 3000)
            for words in (["*.TXT"], ["*.TXT", "+h"], ["*.TXT", "-h"]):
                with self.subTest(target="pipe", words=words), tempfile.TemporaryFile() as out:
                    reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=out)
                    status, sizes = write_sizes(MORVEX, words, root, reader.stdin)
                    reader.stdin.close()
                    reader.wait()
                    out.seek(0)
                    text = out.read()
                    self.assertEqual(status, 0)
                    self.check_pieces(sizes, text, words)
                with self.subTest(target="file", words=words), tempfile.TemporaryFile() as out:
                    status, sizes = write_sizes(MORVEX, words, root, out)
                    out.seek(0)
                    self.assertEqual(status, 0)
                    self.check_pieces(sizes, out.read(), words)
                with self.subTest(target="terminal", words=words):
                    master, slave = os.openpty()
                    attrs = termios.tcgetattr(slave)
                    attrs[1] &= ~termios.OPOST
                    termios.tcsetattr(slave, termios.TCSANOW, attrs)
                    # A reader that keeps up, as a terminal does.
                    taken = []
                    reader = threading.Thread(target=lambda: taken.append(read_terminal(master)))
                    reader.start()
                    status, sizes = write_sizes(MORVEX, words, root, slave)
                    os.close(slave)
                    reader.join()
                    os.close(master)
                    text = taken[0]
                    self.assertEqual(status, 0)
                    self.check_pieces(sizes, text, words, one_line_each=True)


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
