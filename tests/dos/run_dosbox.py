#!/usr/bin/python3
"""Runs MORVEX.COM in DOSBox on a whole table of cases in one DOSBox run.

  run_dosbox.py shared --program=MORVEX.COM --image=morvex.img
      the shared end-to-end rows for "dos"
  run_dosbox.py dos_only --program=MORVEX.COM --image=morvex.img
      the cases only DOS has

A batch file runs each case with its output redirected to a file and records
ERRORLEVEL; the outputs are compared afterwards, byte for byte with CR LF
line ends. Exit status 77 (skipped) when there is no DOSBox or no
MORVEX.COM because the compiler cannot build 16-bit code.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import cases  # noqa: E402
from content_tree import write_tree  # noqa: E402
import dosbox_cases  # noqa: E402
import fat_image  # noqa: E402

SKIP = 77
DOSBOX_TIMEOUT = 60
DRIVES = {"fat": "D", "label": "E", "cdrom": "F", "floppy": "G"}

CONFIG = """\
[sdl]
fullscreen=false
[dosbox]
memsize=16
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[midi]
mpu401=none
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c "{stage}"
imgmount d "{fixture_image}" -t floppy
mount e "{label_dir}" -label {label}
mount f "{cdrom_dir}" -t cdrom
imgmount g "{floppy}" -t floppy
c:
RUN.BAT
"""


def shared_cases():
    """The shared rows that run on DOS, each in its own folder of the image.

    The folders stand one level down, so that ".." is a directory with an
    entry of its own, like the parent of the host's temporary folder.
    """
    known = {row.name for row in cases.ROWS}
    stale = set(dosbox_cases.DOSBOX_OUT) - known
    if stale:
        sys.exit("DOSBox expectations for rows that no longer exist: %s" % sorted(stale))
    tree, runs = ["ROWS/"], []
    for row in cases.ROWS:
        if "dos" not in row.hosts:
            continue
        folder = "ROWS/R%02d" % (len(runs) + 1)
        tree.append(folder + "/")
        tree += [folder + "/" + entry for entry in row.tree]
        override = dosbox_cases.DOSBOX_OUT.get(row.name)
        out = override(row.out) if override else row.out
        tail = "".join(" " + word for word in row.words)
        runs.append(dosbox_cases.Case(row.name, "fat", "\\" + folder.replace("/", "\\"), tail,
                                      out, row.status))
    return tree, runs


def make_fat_image(image, tree, scratch, label="MORVEXFAT"):
    """A 1.44 MB FAT12 floppy holding `tree`, in the shared table's notation
    ("NAME:rhs"); label None leaves out the volume label."""
    entries = []
    for entry in tree:
        name, _, letters = entry.partition(":")
        if set(letters.lower()) - set("rhs"):
            sys.exit("unknown attribute letters in %r" % entry)
        entries.append((name, ["+" + c for c in letters.lower()]))
    fat_image.make_image(image, entries, scratch, label)


def make_host_tree(root, tree):
    os.makedirs(root)
    for entry in tree:
        if ":" in entry:
            sys.exit("a host folder in DOSBox keeps no attributes: %r" % entry)
    write_tree(root, tree)


def batch_line(text):
    for c in "<>|":
        if c in text:
            sys.exit("%r cannot stand on a batch line" % text)
    return text.replace("%", "%%")


def write_batch(path, runs, drives=DRIVES):
    lines = []
    for i, run in enumerate(runs):
        key = "C%02d" % i
        target = "NUL" if run.out is None else "C:\\OUT\\%s.TXT" % key
        lines += [
            drives[run.drive] + ":",
            "CD " + run.folder,
            run.program + batch_line(run.tail) + " > " + target,
            # A false IF still creates its redirection target: each level gets
            # a file of its own, read for its text.
            "IF ERRORLEVEL 1 ECHO 1 > C:\\OUT\\%s.E1" % key,
            "IF ERRORLEVEL 2 ECHO 2 > C:\\OUT\\%s.E2" % key,
        ]
    # Back on C: first, or DOSBox waits after the batch ends.
    lines += ["C:", "EXIT"]
    with open(path, "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("latin-1"))


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return None


def recorded_status(out_dir, key):
    if (read_text(os.path.join(out_dir, key + ".E2")) or "").strip():
        return "2 or more"
    return 1 if (read_text(os.path.join(out_dir, key + ".E1")) or "").strip() else 0


def check(runs, out_dir):
    failures = []
    for i, run in enumerate(runs):
        key = "C%02d" % i
        problems = []
        status = recorded_status(out_dir, key)
        if status != run.status:
            problems.append("status %s, expected %s" % (status, run.status))
        if run.out is not None:
            text = read_text(os.path.join(out_dir, key + ".TXT"))
            if text is None:
                problems.append("no output file")
            elif not text.endswith("\r\n") or "\n" in text.replace("\r\n", "") \
                    or "\r" in text.replace("\r\n", ""):
                problems.append("lines do not all end in CR LF: %r" % text)
            elif text[:-2].split("\r\n") != run.out:
                got = text[:-2].split("\r\n")
                problems.append("output differs:\n" + "\n".join(
                    "  %s %r" % (mark, l) for mark, lines in (("-", run.out), ("+", got))
                    for l in lines))
        if problems:
            failures.append("%s: %s" % (run.name, "; ".join(problems)))
    return failures


def main():
    table = sys.argv[1] if len(sys.argv) > 1 else ""
    options = dict(a[2:].split("=", 1) for a in sys.argv[2:] if a.startswith("--") and "=" in a)
    program = options.get("program", "")
    floppy = options.get("image", "")
    if table not in ("shared", "dos_only"):
        sys.exit(__doc__)
    if not program:
        print("skipped: the compiler cannot build MORVEX.COM (no -m16)")
        return SKIP
    if not os.path.isfile(program) or not os.path.isfile(floppy):
        sys.exit("MORVEX.COM or morvex.img is missing: %r, %r" % (program, floppy))
    dosbox = shutil.which("dosbox")
    if dosbox is None:
        print("skipped: dosbox is not installed")
        return SKIP

    if table == "shared":
        fat_tree, runs = shared_cases()
    else:
        fat_tree, runs = dosbox_cases.FAT_TREE, dosbox_cases.CASES

    with tempfile.TemporaryDirectory(prefix="morvex-dosbox-") as work:
        stage = os.path.join(work, "c")
        out_dir = os.path.join(stage, "OUT")
        os.makedirs(out_dir)
        shutil.copy(program, os.path.join(stage, "MORVEX.COM"))
        write_batch(os.path.join(stage, "RUN.BAT"), runs)
        image = os.path.join(work, "fat.img")
        make_fat_image(image, fat_tree, work)
        if table == "dos_only":
            fat_image.rename_entries(image, dosbox_cases.FAT_RENAMES)
        label_dir = os.path.join(work, "label")
        cdrom_dir = os.path.join(work, "cdrom")
        make_host_tree(label_dir, dosbox_cases.HOST_TREE)
        make_host_tree(cdrom_dir, dosbox_cases.HOST_TREE)
        config = os.path.join(work, "dosbox.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(stage=stage, fixture_image=image, label_dir=label_dir,
                                  label=dosbox_cases.LABEL, cdrom_dir=cdrom_dir,
                                  floppy=os.path.abspath(floppy)))

        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=work)
        try:
            p = subprocess.run([dosbox, "-conf", config], env=env, timeout=DOSBOX_TIMEOUT,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except subprocess.TimeoutExpired:
            print("DOSBox did not finish within %d s" % DOSBOX_TIMEOUT)
            return 1
        failures = check(runs, out_dir)
        if failures:
            print("DOSBox log:\n" + p.stdout.decode("latin-1", "replace")[-3000:])
            print("\n".join(failures))
            print("%d of %d cases failed" % (len(failures), len(runs)))
            return 1
    print("%d cases passed" % len(runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
