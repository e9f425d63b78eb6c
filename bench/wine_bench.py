"""morvex.exe under Wine, measured side by side in one folder of 20,000
files: listing ('*.*') against `cmd /c dir /a`, and changing ('*.*' +h,
then -h) against set_attr_loop.exe, the plain loop of one
SetFileAttributesW per file (bench/set_attr_loop.cpp). Given --before, an
earlier build of morvex.exe runs beside them. Each round runs every command
once, in turn, so that a slow spell of a shared machine falls on all of
them; each figure is the median over the rounds. Every command is a Wine
process started anew (the prefix's server stays up): Wine's start-up is in
every figure, and the start of a program that does nothing at all is timed
too, so that it can be taken off.

Output goes to a file (--sink file, the default), a pipe or /dev/null.
With --check it also checks, never a time, that morvex.exe lists every
file, that its +h and -h leave each file as the plain loop does, and that
it prints what the --before build prints. Skips (77) without Wine or the
programs. On 2 CPUs: taskset -c 0,1 before the command; the prefix's
server is started by the bench and runs on the same CPUs.

    /usr/bin/python3 bench/wine_bench.py --exe build/morvex.exe \\
        --loop build/bench/set_attr_loop.exe [--before OLD/morvex.exe]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from bench import stored_values  # noqa: E402
from scratch import remove_tree  # noqa: E402

SKIP = 77
SIGN_ON = "MORVEX V2.11"
WINE_TIMEOUT = 600


def wine_env(prefix):
    # No display, no sound, no debug channels; nothing of the user's own Wine.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def make_prefix(prefix):
    """A fresh prefix whose server stays until end_prefix, so that no run
    waits for Wine's own programs to start again."""
    os.makedirs(prefix)
    env = wine_env(prefix)
    subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=WINE_TIMEOUT)
    subprocess.run(["wine", "wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)


def server_pid(prefix):
    """The prefix's wineserver (wineserver64 on Debian): the one started with
    its WINEPREFIX."""
    mark = ("WINEPREFIX=%s" % prefix).encode() + b"\0"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read():
                    return int(pid)
        except OSError:
            continue
    return None


def server_cpu(pid):
    """CPU seconds the server has used so far; 0 where it cannot be read."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, TypeError):
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def end_prefix(prefix):
    subprocess.run(["wineserver", "-k"], env=wine_env(prefix), stderr=subprocess.DEVNULL)
    remove_tree(prefix)


def entry_name(i):
    """Half valid 8.3 names, half long ones, for which Wine makes short names."""
    return "F%07d.TXT" % i if i % 2 == 0 else "Long file name %07d.txt" % i


def build_folder(path, count):
    os.mkdir(path)
    for i in range(count):
        open(os.path.join(path, entry_name(i)), "w").close()


# ---- one command, timed --------------------------------------------------

def run_once(argv, cwd, env, sink, server):
    """Runs argv; returns (seconds, CPU seconds of the program's process and
    of Wine's server, which does the half of each call that crosses it)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    server_before = server_cpu(server)
    start = time.perf_counter()
    if sink == "pipe":
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        while p.stdout.read(65536):
            pass
        p.stdout.close()
        p.wait(timeout=WINE_TIMEOUT)
    else:
        target = os.devnull if sink == "null" else os.path.join(os.path.dirname(cwd), "out.txt")
        with open(target, "wb") as out:
            subprocess.run(argv, cwd=cwd, env=env, stdout=out, stderr=subprocess.DEVNULL,
                           timeout=WINE_TIMEOUT)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, cpu + server_cpu(server) - server_before


def measures(exe, loop, before):
    """Each measure: its name, then its sides as (label, [argv, ...]); a
    side of two commands is a change and its undo, each timed alone."""
    wine = lambda *argv: ["wine"] + list(argv)
    table = [
        ("start", [("wine set_attr_loop.exe (does nothing)", [wine(loop)])]),
        ("list", [("morvex.exe '*.*'", [wine(exe, "*.*")]),
                  ("cmd /c dir /a", [wine("cmd", "/c", "dir", "/a")])]),
        ("change", [("morvex.exe '*.*' +h, -h", [wine(exe, "*.*", "+h"), wine(exe, "*.*", "-h")]),
                    ("set_attr_loop.exe +h, -h", [wine(loop, "+h"), wine(loop, "-h")])]),
    ]
    if before:
        table[1][1].insert(1, ("morvex.exe '*.*', before", [wine(before, "*.*")]))
        table[2][1].insert(1, ("morvex.exe '*.*' +h, -h, before",
                               [wine(before, "*.*", "+h"), wine(before, "*.*", "-h")]))
    return table


def run_rounds(table, cwd, env, sink, runs, server):
    """One warm-up round, then `runs` rounds of every side in turn."""
    times = {label: [] for _, sides in table for label, _ in sides}
    cpu = {label: [] for label in times}
    for round_number in range(runs + 1):
        for _, sides in table:
            for label, commands in sides:
                for argv in commands:
                    t, c = run_once(argv, cwd, env, sink, server)
                    if round_number > 0:
                        times[label].append(t)
                        cpu[label].append(c)
    return {label: (statistics.median(times[label]), statistics.median(cpu[label]))
            for label in times}


# ---- the check (never a time) --------------------------------------------

def output(argv, cwd, env):
    p = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       timeout=WINE_TIMEOUT)
    return p.returncode, p.stdout


NAME_FIELD = 34  # a line's 8.3 name, right-aligned, and the blank after it


def prints_as_before(ours, theirs):
    """Whether two runs printed the same, but for which of several entries
    that Wine gives one short name keeps it: an earlier build broke those
    ties in no set order, this one in the directory's. Every line's marks
    stand where they stood, and the same names are given out."""
    (status, text), (their_status, their_text) = ours, theirs
    lines, their_lines = text.split(b"\r\n"), their_text.split(b"\r\n")
    if status != their_status or len(lines) != len(their_lines):
        return False
    if [l[NAME_FIELD:] for l in lines] != [l[NAME_FIELD:] for l in their_lines]:
        return False
    return sorted(l[:NAME_FIELD] for l in lines) == sorted(l[:NAME_FIELD] for l in their_lines)


def check(exe, loop, before, path, count, env):
    status, listed = output(["wine", exe, "*.*"], path, env)
    lines = listed.decode("ascii").split("\r\n")
    assert status == 0 and lines[0] == SIGN_ON, (status, lines[:1])
    # ".", "..", every file, and the count line.
    assert lines[-2] == "%d files." % (count + 2) and len(lines) == count + 5, lines[-2:]
    assert all(l.endswith(" A . . . . ") for l in lines[3:-2]), "a file is not plain archive"
    if before:
        assert prints_as_before((status, listed), output(["wine", before, "*.*"], path, env)), \
            "listing differs"
    for word, value in (("+h", b"0x2"), ("-h", None)):
        status, changed = output(["wine", exe, "*.*", word], path, env)
        assert status == 0, status
        assert set(stored_values(path).values()) == {value}, ("morvex.exe", word)
        if before:
            undo = "-h" if word == "+h" else "+h"
            output(["wine", loop, undo], path, env)
            assert prints_as_before((status, changed),
                                    output(["wine", before, "*.*", word], path, env)), word
        undo = "-h" if word == "+h" else "+h"
        output(["wine", loop, undo], path, env)
        assert output(["wine", loop, word], path, env)[0] == 0, ("loop", word)
        assert set(stored_values(path).values()) == {value}, ("set_attr_loop.exe", word)


# ---- the report ----------------------------------------------------------

def report(table, figures, count, sink):
    print("%d files, output to %s, %s CPUs usable; median seconds (CPU of the"
          " program's process and Wine's server)" % (count, {"file": "a file", "pipe": "a pipe",
                                            "null": "/dev/null"}[sink],
                                   len(os.sched_getaffinity(0))))
    start = figures[table[0][1][0][0]][0]
    for name, sides in table:
        print("\n%s" % name)
        peer_label = sides[-1][0]
        for label, _ in sides:
            seconds, cpu = figures[label]
            ratio = ""
            if name != "start":
                ratio = "  %.2fx %s" % (seconds / figures[peer_label][0], "peer"
                                        if label == peer_label else "the peer")
                bare = (seconds - start) / max(figures[peer_label][0] - start, 1e-9)
                ratio += ", %.2fx without the start" % bare
            print("  %-36s %7.3f s (%.3f)%s" % (label, seconds, cpu, ratio))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--loop", required=True)
    parser.add_argument("--before")
    parser.add_argument("--entries", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sink", choices=("file", "pipe", "null"), default="file")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--no-time", action="store_true")
    args = parser.parse_args()
    for program in filter(None, (args.exe, args.loop, args.before)):
        if not os.path.isfile(program):
            print("skipped: %s is not built (no x86_64-w64-mingw32-g++?)" % program)
            return SKIP
    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        print("skipped: wine is not installed")
        return SKIP
    exe, loop = os.path.abspath(args.exe), os.path.abspath(args.loop)
    before = os.path.abspath(args.before) if args.before else None
    top = tempfile.mkdtemp(prefix="morvex-wine-bench-")
    prefix, folder = os.path.join(top, "prefix"), os.path.join(top, "files")
    try:
        make_prefix(prefix)
        build_folder(folder, args.entries)
        env = wine_env(prefix)
        if args.check:
            check(exe, loop, before, folder, args.entries, env)
            print("check: morvex.exe lists every file and stores what the plain loop does" +
                  (", and prints what the earlier build prints, but for which entry"
                   " keeps a short name that Wine gives several" if before else ""))
        if not args.no_time:
            table = measures(exe, loop, before)
            figures = run_rounds(table, folder, env, args.sink, args.runs, server_pid(prefix))
            report(table, figures, args.entries, args.sink)
    finally:
        end_prefix(prefix)
        remove_tree(top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
