"""Nothing unreached changes: a run stopped by a signal, or by a pipe closed
under it, has changed exactly the entries it reached (the one in hand
aside), whatever its pool wrote ahead, and each other entry keeps its mode
and value byte for byte; a volume that runs out of room gives the run that
one entry after another gives."""

import contextlib
import fcntl
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from host_tree import MORVEX, TempTree, mounted, samba_v2, set_dosattrib, snapshot, touch

SERIAL = os.environ.get("MORVEX_SERIAL")
SLOW_FS = os.environ.get("MORVEX_SLOW_FS")
# stdbuf preloads a library of its own: a sanitized build lets it load first.
STDBUF_ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                  ":verify_asan_link_order=0")
ENTRIES = 3000
WORDS = ["*.txt", "+h", "-r"]
LINE_BYTES = 52  # a listing line and its line feed


def names():
    return ["F%04d.TXT" % i for i in range(ENTRIES)]


def build(root):
    """Plain, read-only, short-text and Samba-record files side by side, so
    that putting back has a mode, a value, a record and no value to restore."""
    for i, n in enumerate(names()):
        path = os.path.join(root, n)
        touch(path)
        if i % 4 == 1:
            set_dosattrib(path, b"0x120")
        elif i % 4 == 2:
            set_dosattrib(path, samba_v2(0x20, 8))
        if i % 3 == 0:
            os.chmod(path, 0o444)


def listing_order(root):
    """The files in the order a run reaches them."""
    p = subprocess.run([os.path.abspath(MORVEX), "*.txt"], cwd=root, stdout=subprocess.PIPE,
                       check=True)
    return [row.split()[0].upper() for row in p.stdout.decode().split("\n")[1:-2]]


def printed_names(text):
    """The names of the whole lines after the sign-on line."""
    rows = text.split("\n")[1:-1]
    return [row.split()[0].upper() for row in rows if row.endswith(" ")]


def need_user_xattrs(root):
    try:
        set_dosattrib(root, b"0x10")
        os.removexattr(root, "user.DOSATTRIB")
    except OSError:
        raise unittest.SkipTest("tmpfs without user extended attributes")


@contextlib.contextmanager
def slow_mount(top):
    backing, mount_point = os.path.join(top, "backing"), os.path.join(top, "fuse")
    os.mkdir(backing)
    os.mkdir(mount_point)
    if subprocess.run([SLOW_FS, backing, mount_point, "300", "-o", "max_threads=256"],
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise unittest.SkipTest("the slow FUSE file system cannot be mounted here")
    try:
        for _ in range(100):  # the mount appears once the daemon is up
            if os.path.ismount(mount_point):
                break
            time.sleep(0.05)
        yield backing, mount_point
    finally:
        subprocess.run(["fusermount3", "-u", mount_point])


class StoppedRuns(unittest.TestCase):
    def check_reached(self, backing, order, before, reached_from, reached_to, what):
        """The entries changed are the first n of the order, n in the range
        given, and every other entry is exactly as it was."""
        after = snapshot(backing)
        n = 0
        while n < len(order) and after[order[n]] != before[order[n]]:
            n += 1
        self.assertTrue(reached_from <= n <= reached_to,
                        "%s: %d changed, %d to %d reached" % (what, n, reached_from, reached_to))
        for name in order[n:]:
            self.assertEqual(after[name], before[name], "%s: %s" % (what, name))

    def stop_at_random(self, backing, run_dir, delays):
        build(backing)
        order = listing_order(run_dir)
        self.assertEqual(sorted(order), sorted(names()))
        before = snapshot(backing)
        rng = random.Random()
        stops = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT]
        for sig in stops:
            delay = rng.uniform(*delays)
            what = "%s after %.4f s" % (sig.name, delay)
            with self.subTest(what), tempfile.TemporaryFile() as out:
                p = subprocess.Popen(["stdbuf", "-o0", os.path.abspath(MORVEX)] + WORDS,
                                     cwd=run_dir, stdout=out, env=STDBUF_ENV)
                time.sleep(delay)
                p.send_signal(sig)
                status = p.wait()
                out.seek(0)
                printed = printed_names(out.read().decode())
                self.assertIn(status, (-sig, 0), what)
                self.assertEqual(printed, order[:len(printed)], what)
                self.check_reached(backing, order, before, len(printed), len(printed) + 1, what)
            self.restore(backing, before)
        # A reader that goes away: the lines it took, and at most what the
        # pipe held besides, were reached.
        for taken in (rng.randrange(1, 200), rng.randrange(200, 1000)):
            what = "pipe closed after %d lines" % taken
            with self.subTest(what):
                p = subprocess.Popen(["stdbuf", "-o0", os.path.abspath(MORVEX)] + WORDS,
                                     cwd=run_dir, stdout=subprocess.PIPE, bufsize=0,
                                     env=STDBUF_ENV)
                fcntl.fcntl(p.stdout.fileno(), fcntl.F_SETPIPE_SZ, 4096)
                held = fcntl.fcntl(p.stdout.fileno(), fcntl.F_GETPIPE_SZ)
                p.stdout.readline()
                for _ in range(taken):
                    p.stdout.readline()
                p.stdout.close()
                self.assertEqual(p.wait(), -signal.SIGPIPE, what)
                # Besides the lines the pipe held, only the one in hand: a
                # change's line is handed to the pipe before the next entry.
                self.check_reached(backing, order, before, taken,
                                   taken + held // LINE_BYTES + 2, what)
            self.restore(backing, before)

    def restore(self, backing, before):
        for name in os.listdir(backing):
            os.remove(os.path.join(backing, name))
        build(backing)
        self.assertEqual(snapshot(backing), before)

    @unittest.skipUnless(SLOW_FS, "MORVEX_SLOW_FS names no slow FUSE file system")
    def test_stopped_on_the_slow_fuse_file_system(self):
        if not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("no /dev/fuse")
        with TempTree() as top, slow_mount(top) as (backing, mount_point):
            self.stop_at_random(backing, mount_point, (0.02, 0.35))

    def test_stopped_on_tmpfs(self):
        with TempTree() as top:
            with mounted(["-t", "tmpfs", "-o", "size=64m,mode=755", "none"], top):
                need_user_xattrs(top)
                self.stop_at_random(top, top, (0.001, 0.02))


MANY = 20000


def many_names():
    return ["F%05d.TXT" % i for i in range(MANY)]


def word_of(path):
    try:
        return int(os.getxattr(path, "user.DOSATTRIB"), 16)
    except OSError:
        return None


def wait_stopped(p):
    """Whether `p` is stopped, waiting up to a second; False where it ended
    before the stop reached it (sending a signal reaps a child that ended)."""
    for _ in range(1000):
        try:
            with open("/proc/%d/stat" % p.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            return False
        if state == "T":
            return True
        if state == "Z":
            return False
        time.sleep(0.001)
    return False


class EveryChangeHasItsLine(unittest.TestCase):
    """Output as users send it, to a file or a pipe, with the program's own
    buffering: a stop writes out every complete line, so that the entries
    changed are those printed and at most the one in hand."""

    def run_stopped(self, root, target, sig, delay, meanwhile=None):
        cmd = [os.path.abspath(MORVEX)] + WORDS
        with tempfile.TemporaryFile() as out:
            # A session of its own: stopped, it is then no member of a group
            # the kernel hangs up when the shell that started the tests ends.
            p = subprocess.Popen(cmd, cwd=root, stdout=out if target == "file" else subprocess.PIPE,
                                 start_new_session=True)
            taken = []
            reader = None
            if target == "pipe":
                reader = threading.Thread(target=lambda: taken.append(p.stdout.read()))
                reader.start()
            time.sleep(delay)
            if meanwhile is not None:
                p.send_signal(signal.SIGSTOP)
                # A run that ended first leaves nothing to act on meanwhile.
                if wait_stopped(p):
                    meanwhile()
            p.send_signal(sig)
            if meanwhile is not None:
                p.send_signal(signal.SIGCONT)
            status = p.wait()
            if reader is not None:
                reader.join()
                text = taken[0]
            else:
                out.seek(0)
                text = out.read()
        self.assertIn(status, (-sig, 0))
        # The lines that say the entry was changed; a name gone by then is
        # listed with every mark, as a failed read.
        rows = text.decode().split("\n")[1:-1]
        return [row.split()[0].upper() for row in rows
                if row.endswith(" ") and "".join(row.split()[1:]) == "A..H."]

    def test_stopped_at_several_moments(self):
        with TempTree() as top:
            with mounted(["-t", "tmpfs", "-o", "size=256m,mode=755", "none"], top):
                need_user_xattrs(top)
                for n in many_names():
                    touch(os.path.join(top, n))
                for target in ("file", "pipe"):
                    for sig in (signal.SIGTERM, signal.SIGINT):
                        for delay in (0.003, 0.02, 0.06):
                            what = "%s to a %s after %.3f s" % (sig.name, target, delay)
                            with self.subTest(what):
                                printed = set(self.run_stopped(top, target, sig, delay))
                                changed = {n for n in many_names()
                                           if word_of(os.path.join(top, n)) == 0x22}
                                self.assertLessEqual(printed, changed, what)
                                self.assertLessEqual(len(changed - printed), 1, (what, sorted(changed - printed)[:5]))
                            for n in os.listdir(top):
                                with contextlib.suppress(OSError):
                                    os.removexattr(os.path.join(top, n), "user.DOSATTRIB")

    def test_renamed_while_stopped_and_changed_by_another_program(self):
        # Stopped while it writes ahead: every name is changed, some entries
        # written ahead get another program's change (the system bit, a
        # mode). Then stopped for good: what was not printed is put back
        # through the entry held, and only this run's hidden bit goes.
        with TempTree() as top:
            with mounted(["-t", "tmpfs", "-o", "size=256m,mode=755", "none"], top):
                need_user_xattrs(top)
                for n in many_names():
                    touch(os.path.join(top, n))
                others = {}

                def meanwhile():
                    changed = [n for n in many_names() if word_of(os.path.join(top, n)) == 0x22]
                    for i, n in enumerate(changed[-10:]):
                        path = os.path.join(top, n)
                        if i % 2:
                            os.chmod(path, 0o640)
                        else:
                            set_dosattrib(path, b"0x26")
                        others[n] = i % 2
                    for n in many_names():
                        os.rename(os.path.join(top, n), os.path.join(top, "G" + n[1:]))

                # Stopped later each time until it is stopped while it writes.
                for delay in (0.005, 0.01, 0.02, 0.04, 0.08, 0.16):
                    printed = set(self.run_stopped(top, "file", signal.SIGTERM, delay, meanwhile))
                    if others:
                        break
                    for n in many_names():
                        # Renamed only where the run was stopped meanwhile;
                        # a run that ended first changed what it printed.
                        if os.path.exists(os.path.join(top, "G" + n[1:])):
                            os.rename(os.path.join(top, "G" + n[1:]), os.path.join(top, n))
                        if word_of(os.path.join(top, n)) is not None:
                            os.removexattr(os.path.join(top, n), "user.DOSATTRIB")
                self.assertTrue(others, "no stop came while it wrote")
                unprinted_changed = []
                for n in many_names():
                    path = os.path.join(top, "G" + n[1:])
                    word = word_of(path)
                    hidden = word is not None and word & 0x02
                    if n in printed:
                        self.assertTrue(hidden, n)
                    elif hidden:
                        unprinted_changed.append(n)
                    if n in others and n not in unprinted_changed:
                        if others[n]:
                            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640, n)
                        else:
                            self.assertEqual(word & 0x27, 0x26 if n in printed else 0x24, n)
                self.assertLessEqual(len(unprinted_changed), 1, unprinted_changed[:5])


STOP_SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGTERM)
REPORT_MASK = ("python t = gdb.selected_thread(); pid, lwp = t.ptid[0], t.ptid[1]; "
               "status = open('/proc/%d/task/%d/status' % (pid, lwp)).read(); "
               "print('AT', pid, lwp, status.split('SigBlk:')[1].split()[0])")


class StopsTakenByTheFirstThread(unittest.TestCase):
    def test_the_thread_giving_names_takes_no_stop(self):
        # In a big directory the 8.3 names are given on a thread of their own
        # while the pool writes ahead and waits for them. A stop handled on
        # that thread would wait for the pool, which waits for names: the run
        # would hang. Stopped where that thread gives names, its mask must hold
        # every stop signal.
        if shutil.which("gdb") is None:
            raise unittest.SkipTest("gdb is not installed")
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                   ":detect_leaks=0")
        with TempTree() as root:
            for i in range(ENTRIES):
                touch(os.path.join(root, "F%04d.TXT" % i))
            p = subprocess.run(
                ["gdb", "-q", "-batch", "-nx", "-ex", "set breakpoint pending on",
                 "-ex", "break assign_short_names", "-ex", "run %s > /dev/null" % " ".join(WORDS),
                 "-ex", REPORT_MASK, "-ex", "kill", "--args", os.path.abspath(MORVEX)],
                cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            log = p.stdout.decode("latin-1")
            found = [l.split() for l in log.splitlines() if l.startswith("AT ")]
            self.assertTrue(found, log)
            _, pid, lwp, mask = found[0]
            self.assertNotEqual(pid, lwp, "names are given on the first thread")
            for sig in STOP_SIGNALS:
                self.assertTrue(int(mask, 16) >> (sig - 1) & 1, "%s not blocked" % sig.name)


@unittest.skipUnless(SERIAL, "MORVEX_SERIAL names the program without its pool")
class RoomRunsOut(unittest.TestCase):
    def test_full_tmpfs_gives_the_serial_run(self):
        # 2,000 files and a dozen inodes to spare: the room for values runs
        # out after a few hundred. Each run starts from the same tree.
        def one_run(program):
            with TempTree() as top:
                with mounted(["-t", "tmpfs", "-o", "size=64m,nr_inodes=2012,mode=755", "none"],
                             top):
                    need_user_xattrs(top)
                    for i in range(2000):
                        touch(os.path.join(top, "F%04d" % i))
                    p = subprocess.run([os.path.abspath(program), "*", "+h"], cwd=top,
                                       stdout=subprocess.PIPE)
                    return p.stdout, p.returncode, snapshot(top)

        serial = one_run(SERIAL)
        self.assertEqual(serial[1], 0)
        self.assertLess(serial[0].count(b"\n"), 2000)  # the volume did run out
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.assertEqual(one_run(MORVEX), serial)


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
