#!/usr/bin/python3
"""Runs MORVEX.COM in DOSBox-X, which keeps attribute writes, so that every
change can be checked on the FAT image afterwards.

  run_dosbox_x.py shared --program=MORVEX.COM
      the shared end-to-end rows for "dos", each at the root of a FAT image
  run_dosbox_x.py changes --program=MORVEX.COM
      the change table: output and status, then every attribute byte of the
      images read back, with mattrib and byte for byte; every entry changed
      must have its complete line in the output
  run_dosbox_x.py launched --program=MORVEX.COM --launcher=LAUNCH.COM
      MORVEX.COM started by the test launcher: small memory blocks, Ctrl-C
      and critical errors at one chosen call, a call handed back unmade;
      checked as the change table
  run_dosbox_x.py 8086 --program=MORVEX.COM
      on an emulated 8086: the start-up's message and status 1
  run_dosbox_x.py repeat --program=MORVEX.COM
      many DOSBox-X runs side by side, each running MORVEX.COM many times:
      none may crash, hang or lose output

DOSBox-X is the WebAssembly build of the emulators package, installed in
node_modules beside this file and run by dosbox_x.js under node. Exit status
77 (skipped) when there is no MORVEX.COM, no node or no package.
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

import dosbox_x_cases
import fat_image
from dosbox_cases import Case
from dosbox_x_cases import cases
from mtools import mtools
from run_dosbox import SKIP, check, make_fat_image, write_batch

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "dosbox_x.js")
PACKAGE = os.path.join(HERE, "node_modules", "emulators", "package.json")
# One run takes about 1.5 s; the bound is for a run that hangs.
RUN_TIMEOUT = 60
# Each of these runs ends MORVEX.COM 20 times. With the emulator's own sleep,
# which yields to node, most such runs crashed (27 of 32 here).
REPEAT_RUNS = 32
REPEAT_WORKERS = 4

# DOSBox-X answers MORVEX.COM's search (attribute word 00FFh) from the root
# of the drive, whatever directory the pattern names: every case has an
# image of its own, mounted on a drive of its own, and runs at its root. C:
# is a folder of its own: the home folder holds the emulator's own files.
DRIVES = "DEFGHIJKLMNOPQRSTUVWXY"

CONFIG = """\
[cpu]
cycles=max
{cpu}
[autoexec]
mount c c
{mounts}
c:
RUN.BAT
"""


def run_dosbox_x(work, images, cpu=""):
    """Runs C:\\RUN.BAT of work/c with images mounted ({drive: (file name in
    work, read only)}); returns the folder that holds everything read back,
    or an error text."""
    mounts = "\n".join("imgmount %s %s -t floppy%s" % (drive, name, " -ro" if read_only else "")
                       for drive, (name, read_only) in sorted(images.items()))
    config = work + ".conf"
    with open(config, "w") as f:
        f.write(CONFIG.format(mounts=mounts, cpu=cpu))
    result = work + ".result"
    try:
        p = subprocess.run(["node", RUNNER, work, config, result], timeout=RUN_TIMEOUT,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except subprocess.TimeoutExpired:
        return None, "DOSBox-X did not finish within %d s" % RUN_TIMEOUT
    if p.returncode != 0:
        # Node quotes the emulator's source line, one line of many kilobytes.
        log = [l[:300] for l in p.stdout.decode("latin-1", "replace").splitlines()]
        return None, "DOSBox-X ended with status %d:\n%s" % (p.returncode, "\n".join(log[-25:]))
    return result, None


def stage(work, program, runs, launcher=None):
    c = os.path.join(work, "c")
    os.makedirs(os.path.join(c, "OUT"))
    shutil.copy(program, os.path.join(c, "MORVEX.COM"))
    if launcher:
        shutil.copy(launcher, os.path.join(c, "LAUNCH.COM"))
    write_batch(os.path.join(c, "RUN.BAT"), runs, {drive: drive for drive in DRIVES})


def drive_for(i, count):
    if count > len(DRIVES):
        sys.exit("%d cases, but only %d drives" % (count, len(DRIVES)))
    return DRIVES[i]


def run_shared(program, scratch):
    work = os.path.join(scratch, "shared")
    rows = [row for row in cases.ROWS if "dos" in row.hosts]
    stale = set(dosbox_x_cases.DOSBOX_X_OUT) - {row.name for row in rows}
    if stale:
        sys.exit("expectations for rows that no longer exist: %s" % sorted(stale))
    runs, images = [], {}
    for i, row in enumerate(rows):
        drive = drive_for(i, len(rows))
        out, status = dosbox_x_cases.DOSBOX_X_OUT.get(
            row.name, (dosbox_x_cases.at_root(row.out), row.status))
        runs.append(Case(row.name, drive, "\\", "".join(" " + w for w in row.words), out, status))
        images[drive] = ("%s.img" % drive, False)
    stage(work, program, runs)
    for drive, (name, _) in images.items():
        make_fat_image(os.path.join(work, name), rows[DRIVES.index(drive)].tree, scratch, label=None)
    result, error = run_dosbox_x(work, images)
    if error:
        return [error], len(runs)
    return check(runs, os.path.join(result, "c", "OUT")), len(runs)


def entry_name(path):
    """The 11 bytes of a directory entry's name for a path's last part."""
    base, _, ext = path.rpartition("/")[2].partition(".")
    return ("%-8s%-3s" % (base, ext)).encode("latin-1")


def make_change_image(image, label, tree, renames):
    """A floppy holding tree, a list of (path, attribute byte), with the
    entries of `renames` renamed; checked afterwards, so that a fixture that
    mtools made otherwise cannot pass."""
    fat_image.make_image(
        image, [(path + "/" if attr & fat_image.DIRECTORY else path,
                 ["%s%s" % ("+" if attr & bit else "-", letter)
                  for letter, bit in dosbox_x_cases.LETTERS])
                for path, attr in tree],
        os.path.join(os.path.dirname(image), ".."), label)
    fat_image.rename_entries(image, {entry_name(old): entry_name(new)
                                     for old, new in renames.items()})
    return fat_image.attribute_bytes(image)


def mattrib_attrs(image, paths):
    """The letters that mattrib shows for each path: a second reader."""
    shown = {}
    for path in paths:
        shown[path] = mtools("mattrib", "-i", image, "::/" + path).split("::/")[0].replace(" ", "")
    return shown


def mattrib_all(image):
    """{path: letters} for every entry of an image, as mattrib shows them."""
    shown = {}
    for text in mtools("mattrib", "-i", image, "-/", "::/").splitlines():
        letters, found, path = text.partition("::/")
        if found and path:
            shown[path.lower()] = letters.replace(" ", "")
    return shown


def completely_listed(output):
    """The paths of the listing lines in output that end in CR LF; each
    case's prefix fits in the line's first 20 columns."""
    paths = set()
    for text in output.split("\r\n")[:-1]:
        if len(text) >= 51 and text.endswith(" "):
            paths.add((text[:20].rstrip() + text[20:34].strip()).replace("\\", "/"))
    return paths


def unlisted_changes(before_file, after_file, output_file):
    """Entries the run changed (mattrib on the images) whose line is not in
    the output complete: what a run must never leave."""
    before, after = mattrib_all(before_file), mattrib_all(after_file)
    with open(output_file, "rb") as f:
        listed = completely_listed(f.read().decode("latin-1"))
    return ["%s changed from %r to %r without its line" % (path, before[path], after.get(path))
            for path in sorted(before) if after.get(path) != before[path] and path not in listed]


def compare_image(before_file, after_file, expected):
    """The image after the run must be the image before it with exactly the
    expected attribute bytes changed ({path: new byte})."""
    with open(before_file, "rb") as f:
        before = bytearray(f.read())
    with open(after_file, "rb") as f:
        after = f.read()
    offsets = fat_image.entries(before_file)
    names = {offsets[path] + fat_image.ATTR_OFFSET: path for path in offsets}
    want = bytearray(before)
    for path, attr in expected.items():
        want[offsets[path] + fat_image.ATTR_OFFSET] = attr
    if bytes(want) == after:
        return []
    problems = []
    for offset in range(len(want)):
        if want[offset] != after[offset]:
            problems.append("byte %d (%s) is %02Xh, expected %02Xh (was %02Xh)" % (
                offset, names.get(offset, "not an attribute byte"),
                after[offset], want[offset], before[offset]))
    return problems[:20]


def run_changes(program, scratch, table=dosbox_x_cases.CHANGES, launcher=None, title="changes"):
    work = os.path.join(scratch, title)
    runs, images = [], {}
    for i, case in enumerate(table):
        drive = drive_for(i, len(table))
        runs.append(Case(case.name, drive, "\\", case.tail, case.out, case.status,
                         program=case.program))
        images[drive] = ("%s.img" % drive, case.read_only)
    stage(work, program, runs, launcher)
    for case, (name, _) in zip(table, images.values()):
        image = os.path.join(work, name)
        stored = make_change_image(image, case.label, case.tree, case.renames)
        for path, attr in case.tree:
            if stored[case.renames.get(path, path)] != attr:
                sys.exit("fixture of %r: %s holds %02Xh, not %02Xh" % (
                    case.name, path, stored[case.renames.get(path, path)], attr))
        shutil.copy(image, os.path.join(scratch, name + ".before"))
    result, error = run_dosbox_x(work, images)
    if error:
        return [error], len(runs)
    if not os.path.isdir(result):
        return ["DOSBox-X ended without handing its files back (it stopped on a fault)"], len(runs)
    out_dir = os.path.join(result, "c", "OUT")
    failures = check(runs, out_dir)
    for i, (case, (name, _)) in enumerate(zip(table, images.values())):
        before, after = os.path.join(scratch, name + ".before"), os.path.join(result, name)
        problems = compare_image(before, after, case.after)
        output = os.path.join(out_dir, "C%02d.TXT" % i)
        if case.out is not None and os.path.isfile(output):
            problems += unlisted_changes(before, after, output)
        shown = mattrib_attrs(after, sorted(case.after))
        for path, attr in case.after.items():
            letters = dosbox_x_cases.mattrib_text(attr)
            if shown[path] != letters:
                problems.append("mattrib shows %s as %r, expected %r" % (path, shown[path], letters))
        failures += ["%s: %s" % (case.name, problem) for problem in problems]
    return failures, len(runs)


def one_repeat(program, scratch, index):
    work = os.path.join(scratch, "repeat%02d" % index)
    os.makedirs(work + ".scratch")
    runs = dosbox_x_cases.repeat_runs()
    stage(work, program, runs)
    make_fat_image(os.path.join(work, "D.img"), dosbox_x_cases.REPEAT_TREE, work + ".scratch")
    result, error = run_dosbox_x(work, {"D": ("D.img", False)})
    if error:
        return ["run %d: %s" % (index, error)]
    return ["run %d: %s" % (index, f) for f in check(runs, os.path.join(result, "c", "OUT"))]


def run_repeat(program, scratch):
    failures = []
    with concurrent.futures.ThreadPoolExecutor(REPEAT_WORKERS) as pool:
        for found in pool.map(lambda i: one_repeat(program, scratch, i), range(REPEAT_RUNS)):
            failures += found
    return failures, REPEAT_RUNS


def run_8086(program, scratch):
    """On an 8086 the start-up's first checks (memory, DOS version, CPU)
    must run and end the program with its message."""
    work = os.path.join(scratch, "8086")
    runs = [Case("an 8086 gets a one-line reason", "D", "\\", " *.*",
                 ["MORVEX needs an 80386 or later processor"], 1)]
    stage(work, program, runs)
    make_fat_image(os.path.join(work, "D.img"), ["ONE.TXT"], scratch, label=None)
    result, error = run_dosbox_x(work, {"D": ("D.img", False)}, "cputype=8086\ncore=normal")
    if error:
        return [error], len(runs)
    return check(runs, os.path.join(result, "c", "OUT")), len(runs)


def run_launched(program, scratch, launcher):
    return run_changes(program, scratch, dosbox_x_cases.LAUNCHED, launcher, "launched")


TABLES = {"shared": run_shared, "changes": run_changes, "repeat": run_repeat,
          "launched": run_launched, "8086": run_8086}


def main():
    table = sys.argv[1] if len(sys.argv) > 1 else ""
    options = dict(a[2:].split("=", 1) for a in sys.argv[2:] if a.startswith("--") and "=" in a)
    program = options.get("program", "")
    if table not in TABLES:
        sys.exit(__doc__)
    if not program:
        print("skipped: the compiler cannot build MORVEX.COM (no -m16)")
        return SKIP
    if not os.path.isfile(program):
        sys.exit("MORVEX.COM is missing: %r" % program)
    if shutil.which("node") is None or not os.path.isfile(PACKAGE):
        print("skipped: node or the emulators package is not installed (tests/install-deps.sh)")
        return SKIP
    extra = ()
    if table == "launched":
        launcher = options.get("launcher", "")
        if not os.path.isfile(launcher):
            sys.exit("LAUNCH.COM is missing: %r" % launcher)
        extra = (os.path.abspath(launcher),)
    with tempfile.TemporaryDirectory(prefix="morvex-dosbox-x-") as scratch:
        failures, count = TABLES[table](os.path.abspath(program), scratch, *extra)
    if failures:
        print("\n".join(failures))
        print("%d failed in %s" % (len(failures), table))
        return 1
    print("%d cases passed" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
