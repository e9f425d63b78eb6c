"""Big directories, measured side by side: the host program against what a
user would otherwise run, on the same directory in the same run.

For each size it builds one directory in a temporary folder, then times
listing (morvex '*.*' against ls -l and getfattr) and changing (morvex '*.*'
+h and -h against a find ... -exec setfattr loop, alone and with a chmod
loop). Each figure is the median of repeated runs with output to /dev/null;
beside it the ratio to the peer, the peak resident memory and the system
calls per entry (strace -c -f). Given the program built without its pool
(--serial), it times that one too and checks that both print the same bytes;
given the slow FUSE file system (--slow-fs), it times both on a directory
where every call waits. With --check it also checks what the program printed
and stored, and never a time.

    /usr/bin/python3 bench/bench.py --morvex build/morvex
"""

import argparse
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from scratch import remove_tree  # noqa: E402

DEFAULT_SIZES = [1000, 10000, 100000, 1000000]
SIGN_ON = "MORVEX V2.11"
ENV = dict(os.environ, LC_ALL="C")
GNU_TIME = "/usr/bin/time"


# ---- the directory -------------------------------------------------------

def letters(i):
    """Six letters that differ for every i: a base of its own."""
    out = ""
    for _ in range(6):
        out = chr(ord("a") + i % 26) + out
        i //= 26
    return out


def entry_name(i):
    """The mix: valid 8.3 names, their upper-case twins (which need an
    alias), long names with a base of their own, and long names that all
    share the alias base MEETIN."""
    kind = i % 10
    if kind <= 2:
        return "f%07d.txt" % i
    if kind == 3:
        return "F%07d.TXT" % (i - 1)
    if kind <= 6:
        return "%s long name %d.html" % (letters(i).capitalize(), i)
    return "Meeting notes %07d.txt" % i


def entry_value(i):
    """The user.DOSATTRIB value the entry starts with, or None."""
    if i % 7 == 0:
        return b"0x20"
    if i % 7 == 1:
        return b"0x22"
    if i % 13 == 5:
        return b"0x26"
    return None


def build_dir(path, count):
    os.mkdir(path)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(count):
            name = entry_name(i)
            os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd))
            value = entry_value(i)
            if value is not None:
                os.setxattr(os.path.join(path, name), "user.DOSATTRIB", value)
    finally:
        os.close(fd)


# ---- one command, timed --------------------------------------------------

# Every command runs under `taskset -c` with these CPUs where given: both
# sides of a ratio on the same ones.
PINNED = []


def run_once(cmd, cwd):
    """Runs cmd with its output to /dev/null; returns (seconds, peak RSS in
    KiB, CPU seconds of all its threads). GNU time starts it from a small
    process of its own: a child started straight from this one would count
    this one's memory too."""
    with open(os.devnull, "wb") as null, \
            tempfile.NamedTemporaryFile(prefix="morvex-rss-", mode="r") as rss:
        start = time.perf_counter()
        subprocess.run(PINNED + [GNU_TIME, "-f", "%M %U %S", "-o", rss.name] + cmd, cwd=cwd,
                       env=ENV, stdout=null, stderr=null)
        seconds = time.perf_counter() - start
        kib, user, system = rss.read().split("\n")[-2].split()
        return seconds, int(kib), float(user) + float(system)


def syscalls(cmd, cwd):
    """Total system calls of cmd and every process it starts: counted by the
    kernel's own trace point where perf can read it, which knows every call
    (strace -c leaves out the calls it has no name for, getxattrat and
    setxattrat among them), else by strace -c."""
    if shutil.which("perf"):
        p = subprocess.run(["perf", "stat", "-x", ",", "-e", "raw_syscalls:sys_enter", "--"] +
                           PINNED + cmd, cwd=cwd, env=ENV, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        for row in p.stderr.splitlines():
            fields = row.split(",")
            if len(fields) > 2 and fields[2] == "raw_syscalls:sys_enter" and fields[0].isdigit():
                return int(fields[0])
    with tempfile.NamedTemporaryFile(prefix="morvex-strace-", mode="r") as log:
        subprocess.run(["strace", "-c", "-f", "-o", log.name] + PINNED + cmd, cwd=cwd, env=ENV,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = log.read()
    for row in text.splitlines():
        fields = row.split()
        if fields and fields[-1] == "total":
            return int(fields[3])
    raise RuntimeError("no strace total in:\n" + text)


# ---- the commands --------------------------------------------------------

def commands(morvex, serial=None, before=()):
    """Each measure: its name, then its commands as (label, argv, peer?).
    `before` holds earlier builds as (name, path), each measured beside it."""
    find = ["find", ".", "-mindepth", "1", "-maxdepth", "1", "-type", "f"]
    # A quoted value is stored as text; a bare 0x22 would be one byte.
    setfattr = lambda v: find + ["-exec", "setfattr", "-h", "-n", "user.DOSATTRIB",
                                 "-v", '"%s"' % v, "{}", "+"]
    chmod = find + ["-exec", "chmod", "u+w", "{}", "+"]
    table = {
        "list": [("morvex '*.*'", [[morvex, "*.*"]]),
                 ("ls -l", [["ls", "-l", "--color=never"]]),
                 ("ls -f", [["ls", "-f", "--color=never"]]),
                 ("getfattr -R -n user.DOSATTRIB", [["getfattr", "-R", "--absolute-names",
                                                     "-n", "user.DOSATTRIB", "."]])],
        "change": [("morvex '*.*' +h, -h", [[morvex, "*.*", "+h"], [morvex, "*.*", "-h"]]),
                   ("find -exec setfattr +", [setfattr("0x22"), setfattr("0x20")]),
                   ("find -exec setfattr + and chmod +",
                    [setfattr("0x22") + ["-exec"] + chmod[-4:],
                     setfattr("0x20") + ["-exec"] + chmod[-4:]])],
    }
    if serial:
        table["list"].append(("morvex '*.*', serial", [[serial, "*.*"]]))
        table["change"].append(("morvex '*.*' +h, -h, serial",
                                [[serial, "*.*", "+h"], [serial, "*.*", "-h"]]))
    for k, (name, program) in enumerate(before):
        table["list"].insert(1 + k, ("%s: morvex '*.*'" % name, [[program, "*.*"]]))
        table["change"].insert(1 + k, ("%s: morvex '*.*' +h, -h" % name,
                                       [[program, "*.*", "+h"], [program, "*.*", "-h"]]))
    return table


def measure(rows, cwd, runs, count, with_strace):
    """Runs the rows' commands side by side: each round runs every row once
    (its variants in turn: a change and its undo), the rows in the opposite
    order every other round, so that what the machine does meanwhile falls
    on every row alike."""
    results = [{"label": label, "times": [], "rss": [], "cpu": []} for label, _ in rows]
    for _, variants in rows:  # warm the caches once
        for cmd in variants:
            run_once(cmd, cwd)
    for round_number in range(runs):
        order = list(range(len(rows)))
        if round_number % 2:
            order.reverse()
        for k in order:
            for cmd in rows[k][1]:
                t, m, c = run_once(cmd, cwd)
                results[k]["times"].append(t)
                results[k]["rss"].append(m)
                results[k]["cpu"].append(c)
    out = []
    for (label, variants), r in zip(rows, results):
        calls = None
        if with_strace:
            calls = statistics.mean(syscalls(cmd, cwd) for cmd in variants) / count
        out.append({"label": label, "median": statistics.median(r["times"]), "rss": max(r["rss"]),
                    "cpu": statistics.median(r["cpu"]), "calls": calls})
    return out


# ---- the check (never a time) --------------------------------------------

LINE = re.compile(r"^ *(\S{1,12}) (<dir>|     ) ([A.]) ([S.]) ([R.]) ([H.]) ([V.]) $")


def output(morvex, cwd, words):
    p = subprocess.run([morvex] + words, cwd=cwd, env=ENV, stdout=subprocess.PIPE)
    assert p.returncode == 0, p.returncode
    return p.stdout


def listing(morvex, cwd, words):
    lines = output(morvex, cwd, words).decode("ascii").split("\n")
    assert lines[0] == SIGN_ON and lines[-1] == "", lines[:1] + lines[-1:]
    return lines[1:-1]


def check_same_as_serial(morvex, serial, path):
    """The pooled program prints what the serial one prints, byte for byte,
    listing and changing, and leaves the same values."""
    assert output(morvex, path, ["*.*"]) == output(serial, path, ["*.*"]), "listing differs"
    for words in (["*.*", "+h"], ["*.*", "-h"]):
        pooled = output(morvex, path, words)
        after_pooled = stored_values(path)
        undo = ["*.*", "-h" if words[1] == "+h" else "+h"]
        output(serial, path, undo)
        assert output(serial, path, words) == pooled, ("change differs", words)
        assert stored_values(path) == after_pooled, ("values differ", words)


def stored_values(path):
    values = {}
    for name in os.listdir(path):
        try:
            values[name] = os.getxattr(os.path.join(path, name), "user.DOSATTRIB")
        except OSError:
            values[name] = None
    return values


def check(morvex, path, count):
    """The listing has every entry once with the marks it was given; +h and
    -h reach every file and store the text form."""
    lines = listing(morvex, path, ["*.*"])
    assert lines[-1] == "%d files." % (count + 2), lines[-1]
    names = {}
    for row in lines[:-1]:
        m = LINE.match(row)
        assert m, row
        names[m.group(1)] = "".join(m.group(i) for i in range(3, 8))
    assert len(names) == count + 2, "names not unique"
    expect = {"f0000000.txt": "A....", "f0000001.txt": "A..H.", "f0000002.txt": "A....",
              "f0000031.txt": "AS.H.",
              "meetin~1.txt": "A....", "meetin~2.txt": "A..H."}
    if count >= 1000:
        expect["meeti~10.txt"] = "A...."
    for name, marks in expect.items():
        assert names.get(name) == marks, (name, names.get(name), marks)
    for twin in ("f00000~1.txt", "f00000~2.txt"):
        assert twin in names, twin
    for words, mark in ((["*.*", "+h"], "H"), (["*.*", "-h"], ".")):
        lines = listing(morvex, path, words)
        assert lines[-1] == "%d files." % count, lines[-1]
        assert all(LINE.match(r).group(6) == mark for r in lines[:-1]), words
    for i, value in ((0, b"0x20"), (1, b"0x20"), (2, b"0x20"), (31, b"0x24")):
        got = os.getxattr(os.path.join(path, entry_name(i)), "user.DOSATTRIB")
        assert got == value, (i, got, value)


# ---- the slow FUSE file system -------------------------------------------

def fuse_bench(slow_fs, morvex, serial, top, count, delay_us, runs, with_check):
    """Serial against pooled on a directory of `count` entries where every
    call waits `delay_us`. Returns rows (measure, serial s, pooled s)."""
    backing, mount_point = os.path.join(top, "fuse-backing"), os.path.join(top, "fuse")
    os.mkdir(backing)
    os.mkdir(mount_point)
    build_dir(os.path.join(backing, "d"), count)
    if subprocess.run([slow_fs, backing, mount_point, str(delay_us),
                       "-o", "max_threads=256"]).returncode != 0:
        print("the slow FUSE file system cannot be mounted here", file=sys.stderr)
        return None
    rows = []
    try:
        path = os.path.join(mount_point, "d")
        for _ in range(100):  # the mount appears once the daemon is up
            if os.path.isdir(path):
                break
            time.sleep(0.05)
        if with_check:
            check_same_as_serial(morvex, serial, path)
        variants = {"list": [["*.*"]], "change": [["*.*", "+h"], ["*.*", "-h"]]}
        for name, words in variants.items():
            medians = []
            for program in (serial, morvex):
                times = [run_once([program] + w, path)[0] for _ in range(runs) for w in words]
                medians.append(statistics.median(times))
            rows.append((name, medians[0], medians[1]))
    finally:
        subprocess.run(["fusermount3", "-u", mount_point])
    return rows


def fuse_report(rows, count, delay_us):
    out = ["", "slow FUSE file system, %d entries, %d us a call:" % (count, delay_us), "",
           "| measure | serial s | pooled s | serial / pooled |", "|---|---:|---:|---:|"]
    for name, serial_s, pooled_s in rows:
        out.append("| %s | %.3f | %.3f | %.1f |" % (name, serial_s, pooled_s, serial_s / pooled_s))
    return "\n".join(out)


# ---- the report ----------------------------------------------------------

def machine():
    cpu = "?"
    for row in open("/proc/cpuinfo"):
        if row.startswith("model name"):
            cpu = row.split(":", 1)[1].strip()
            break
    mem = open("/proc/meminfo").readline().split()[1]
    fs = subprocess.run(["stat", "-f", "-c", "%T", tempfile.gettempdir()],
                        stdout=subprocess.PIPE, text=True).stdout.strip()
    return "%s, %d CPUs, %d MiB, Linux %s, %s on %s, load average %.1f at the end" % (
        cpu, os.cpu_count(), int(mem) // 1024, platform.release(), fs, tempfile.gettempdir(),
        os.getloadavg()[0])


PEERS = {"list": "ls -l", "change": "find -exec setfattr +"}


def row_of(rows, label):
    return next(row for row in rows if row["label"] == label)


def report(results, sizes):
    out = ["machine: " + machine() + (", pinned to CPUs " + PINNED[-1] if PINNED else ""), ""]
    out.append("| entries | measure | command | median s | ratio to peer | CPU s | CPU ratio | "
               "peak RSS MiB | syscalls/entry |")
    out.append("|---:|---|---|---:|---:|---:|---:|---:|---:|")
    for size in sizes:
        for measure_name, rows in results[size].items():
            peer = row_of(rows, PEERS[measure_name])
            for row in rows:
                calls = "-" if row["calls"] is None else "%.2f" % row["calls"]
                cpu_ratio = "%.2f" % (row["cpu"] / peer["cpu"]) if peer["cpu"] > 0 else "-"
                out.append("| %d | %s | %s | %.4f | %.2f | %.3f | %s | %.1f | %s |" % (
                    size, measure_name, row["label"], row["median"],
                    row["median"] / peer["median"], row["cpu"], cpu_ratio,
                    row["rss"] / 1024, calls))
    out += ["", "the listing against the bare directory read (time of morvex '*.*' / time of "
            "ls -f):", ""]
    for size in sizes:
        rows = results[size]["list"]
        out.append("- %d entries: %.2f" % (size, row_of(rows, "morvex '*.*'")["median"] /
                                             row_of(rows, "ls -f")["median"]))
    if 10000 in results and 100000 in results:
        out += ["", "growth from 10,000 to 100,000 entries (time at 100,000 / time at 10,000):",
                ""]
        for measure_name, rows in results[100000].items():
            for k, row in enumerate(rows):
                out.append("- %s, %s: %.1f" % (
                    measure_name, row["label"],
                    row["median"] / results[10000][measure_name][k]["median"]))
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--morvex", default=os.environ.get("MORVEX", "build/morvex"))
    ap.add_argument("--sizes", default=",".join(map(str, DEFAULT_SIZES)))
    ap.add_argument("--runs", type=int, default=0, help="runs per command (0: by size)")
    ap.add_argument("--strace-max", type=int, default=100000,
                    help="count system calls up to this size")
    ap.add_argument("--check", action="store_true", help="check the output at each size")
    ap.add_argument("--no-time", action="store_true", help="only build and check")
    ap.add_argument("--serial", help="the program built without its pool")
    ap.add_argument("--before", action="append", default=[],
                    help="an earlier build of the program, measured beside it, as PATH or "
                         "NAME=PATH; may be given more than once")
    ap.add_argument("--cpus", help="run every command on these CPUs only (taskset -c)")
    ap.add_argument("--slow-fs", help="the slow FUSE file system (needs --serial)")
    ap.add_argument("--fuse-entries", type=int, default=10000)
    ap.add_argument("--fuse-delay-us", type=int, default=200)
    args = ap.parse_args()
    morvex = os.path.abspath(args.morvex)
    serial = os.path.abspath(args.serial) if args.serial else None
    before = []
    for given in args.before:
        name, _, path = given.rpartition("=")
        before.append((name or "before", os.path.abspath(path)))
    if args.cpus:
        PINNED[:] = ["taskset", "-c", args.cpus]
    sizes = [int(s) for s in args.sizes.split(",")]
    tools = ("ls", "getfattr", "setfattr", "find", "chmod", "strace", GNU_TIME)
    for tool in tools + (("taskset",) if args.cpus else ()):
        if shutil.which(tool) is None:
            print("missing tool:", tool, file=sys.stderr)
            return 77

    results = {}
    top = tempfile.mkdtemp(prefix="morvex-bench-")
    try:
        for size in sizes:
            path = os.path.join(top, "d%d" % size)
            started = time.perf_counter()
            build_dir(path, size)
            print("built %d entries in %.1f s" % (size, time.perf_counter() - started),
                  file=sys.stderr)
            if args.check:
                check(morvex, path, size)
                if serial:
                    check_same_as_serial(morvex, serial, path)
                print("checked %d entries" % size, file=sys.stderr)
            if not args.no_time:
                runs = args.runs or (11 if size <= 10000 else 5 if size <= 100000 else 3)
                results[size] = {}
                for name, rows in commands(morvex, serial, before).items():
                    results[size][name] = measure(rows, path, runs, size,
                                                  size <= args.strace_max)
                print("measured %d entries" % size, file=sys.stderr)
            remove_tree(path)
        fuse_rows = None
        if args.slow_fs and serial and os.path.exists("/dev/fuse") and shutil.which("fusermount3"):
            fuse_rows = fuse_bench(os.path.abspath(args.slow_fs), morvex, serial, top,
                                   args.fuse_entries, args.fuse_delay_us, args.runs or 3,
                                   args.check)
            print("measured the slow FUSE file system", file=sys.stderr)
    finally:
        remove_tree(top)
    if results:
        print(report(results, sizes))
    if fuse_rows and not args.no_time:
        print(fuse_report(fuse_rows, args.fuse_entries, args.fuse_delay_us))
    return 0


if __name__ == "__main__":
    sys.exit(main())
