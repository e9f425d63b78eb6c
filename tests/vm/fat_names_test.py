"""One FAT image listed alike by MORVEX.COM in DOSBox and by the host program
on Linux's vfat and msdos drivers in qemu.

The image holds names made by another system: mtools' long names with their
numbered aliases (one ~2 whose ~1 was deleted), a lower-case 8.3 name that
mtools stores with case bits, an alias rewritten in Windows' hashed form, and
entries in an order that is not the order of their names. Both runs list the
same folders with the same words; their lines must be equal, apart from
DOSBox's trailing dot on a name without an extension, CR LF, and a byte
outside ASCII in a short name, which Linux hands out in its own character set
and the host program lists as "_". The volume's root listing is also checked
against the lines written below, so that both sides cannot agree on a wrong
listing.

Exit 77 (skipped) when qemu, a kernel with vfat, DOSBox or MORVEX.COM is
missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dos"))
import fat_guest  # noqa: E402
import fat_image  # noqa: E402
import guest  # noqa: E402
import run_dosbox  # noqa: E402
from cases import SIGN_ON, line  # noqa: E402
from dosbox_cases import Case as DosCase  # noqa: E402
from mtools import mtools  # noqa: E402
from scratch import remove_tree  # noqa: E402
from verdict import fail, fail_if_any, skip  # noqa: E402

DEEP = "Long Directory Name/Deeper Folder"
INTL = "Long Directory Name/Intl"

# Made in this order: ("+", path, mattrib words) makes a file, or a directory
# where the path ends in "/"; ("-", path) deletes a file.
STEPS = [
    ("+", "zebra.txt", []),
    ("+", "Meeting notes.txt", []),
    ("+", "Meeting notes 2.txt", []),
    ("+", "longfilename one.txt", []),
    ("+", "longfilename two.txt", []),
    ("-", "longfilename one.txt"),
    ("+", "Project plan.doc", []),
    ("+", "ALPHA.TXT", []),
    ("+", "README", ["-a"]),
    ("+", "IO.SYS", ["+r", "+h", "+s"]),
    ("+", "a.b.c", []),
    ("+", "Long Directory Name/", []),
    ("+", DEEP + "/", []),
    ("+", DEEP + "/second file.txt", []),
    ("+", DEEP + "/Second File 2.txt", []),
    ("+", DEEP + "/BETA", []),
    ("+", DEEP + "/alpha.dat", []),
    # mtools stores the code page's bytes in these short names.
    ("+", INTL + "/", []),
    ("+", INTL + "/caf\u00e9.txt", []),
    ("+", INTL + "/\u00c4rger im B\u00fcro.txt", []),
    ("+", INTL + "/PLAIN.TXT", []),
    ("+", "CP/", []),
    ("+", "CP/HE.TXT", []),
    ("+", "CP/CENT.TXT", []),
    ("+", "CP/SHADE.TXT", []),
    ("+", "CP/ETH.TXT", []),
    ("+", "CP/CTRL.TXT", []),
    ("+", "CP/PLAIN.TXT", []),
]

# Short names in code-page bytes, as DOS stores them: the 11 bytes of each
# placeholder's entry are replaced by these. (placeholder, stored bytes, as
# code page 437 shows the name, as code page 850 does.) A control byte cannot
# be shown safely: it stays "_".
CODE_PAGE_NAMES = [
    (b"HE      TXT", b"H\x82".ljust(8) + b"TXT", "h\u00e9.txt", "h\u00e9.txt"),
    (b"CENT    TXT", b"\x9b\xe1\x9d".ljust(8) + b"TXT", "\u00a2\u00df\u00a5.txt",
     "\u00f8\u00df\u00d8.txt"),
    (b"SHADE   TXT", b"\xb0\xb1\xb2\xdb".ljust(8) + b"TXT", "\u2591\u2592\u2593\u2588.txt",
     "\u2591\u2592\u2593\u2588.txt"),
    (b"ETH     TXT", b"\xd0\xd1".ljust(8) + b"TXT", "\u2568\u2564.txt", "\u00f0\u00d0.txt"),
    (b"CTRL    TXT", b"C\x10".ljust(8) + b"TXT", "c_.txt", "c_.txt"),
]

# Windows numbers the aliases of one base ~1 to ~4, then hashes: the alias
# that mtools made for "Project plan.doc", and the one it is made into.
MTOOLS_ALIAS = b"PROJEC~1DOC"
HASHED_ALIAS = b"PR3F2A~1DOC"

ROOT_LISTING = [
    SIGN_ON,
    line("", "zebra.txt", "A...."),
    line("", "meetin~1.txt", "A...."),
    line("", "meetin~2.txt", "A...."),
    line("", "pr3f2a~1.doc", "A...."),  # in the slots of the name deleted
    line("", "longfi~2.txt", "A...."),
    line("", "alpha.txt", "A...."),
    line("", "readme", "....."),
    line("", "io.sys", "ASRH."),
    line("", "ab~1.c", "A...."),
    line("", "longdi~1", ".....", True),
    line("", "cp", ".....", True),
    "11 files.",
]

# Each folder as the host names it and as DOS does.
FOLDERS = {"/": "\\", "/" + DEEP: "\\LONGDI~1\\DEEPER~1", "/" + INTL: "\\LONGDI~1\\INTL"}

# The Intl folder on Linux. DOSBox lists the same names (in the code page's
# bytes) but cannot read the attributes of the two whose names hold bytes
# outside ASCII, which MS-DOS reads.
INTL_LISTING = [
    SIGN_ON,
    line("", ".", ".....", True),
    line("", "..", ".....", True),
    line("", "caf\u00e9.txt", "A...."),
    line("", "\u00c4rgeri~1.txt", "A...."),
    line("", "plain.txt", "A...."),
    "5 files.",
]

# (folder on the volume, words, lines): without lines, DOS and Linux must give
# the same lines; with them, Linux gives those lines and DOS the same names.
# The deep folder stands two levels down: DOSBox fails the attribute read of a
# ".." that is the root.
RUNS = [
    ("/", ["*.*"], None),
    ("/", ["meetin~?.txt"], None),
    ("/", ["longfi~*"], None),
    ("/", ["pr3f2a~1.doc", "+a"], None),
    ("/", ["longdi~1\\deeper~1\\*.*"], None),
    ("/" + DEEP, [], None),
    ("/" + DEEP, ["second*.txt"], None),
    ("/" + DEEP, ["..\\..\\longfi~2.txt"], None),
    ("/" + INTL, [], INTL_LISTING),
]


def lfn_checksum(short_name):
    total = 0
    for byte in short_name:
        total = (((total & 1) << 7) + (total >> 1) + byte) & 0xFF
    return total


def rewrite_alias(image, old, new):
    """Gives the root entry `old` the short name `new`, and its long-name
    entries the checksum that ties them to it."""
    with open(image, "r+b") as f:
        data = bytearray(f.read())
        at = data.find(old, 19 * 512, 33 * 512)  # the 1.44 MB root directory
        if at < 0 or at % 32:
            fail("no root entry %r in the image" % old)
        data[at:at + 11] = new
        slot = at - 32
        while slot >= 19 * 512 and data[slot + 11] == 0x0F:
            data[slot + 13] = lfn_checksum(new)
            slot -= 32
        f.seek(0)
        f.write(data)


def build_image(image, scratch):
    mtools("mformat", "-i", image, "-C", "-f", "1440", "-v", "NAMES", "::")
    content = os.path.join(scratch, "content")
    for step in STEPS:
        target = "::/" + step[1].rstrip("/")
        if step[0] == "-":
            mtools("mdel", "-i", image, target)
            continue
        if step[1].endswith("/"):
            mtools("mmd", "-i", image, target)
        else:
            with open(content, "w") as f:
                f.write(step[1])
            mtools("mcopy", "-i", image, content, target)
        if step[2]:
            mtools("mattrib", "-i", image, *step[2], target)
    rewrite_alias(image, MTOOLS_ALIAS, HASHED_ALIAS)
    fat_image.rename_entries(image, {old: new for old, new, _, _ in CODE_PAGE_NAMES})


def code_page_listing(column, marks=None):
    """The CP folder's listing with the names of CODE_PAGE_NAMES' `column`
    (2 for code page 437, 3 for 850, or the names given), each with its marks
    in `marks` or "A....". A failed read shows every mark, "<dir>" too."""
    names = [n[column] if isinstance(column, int) else column[i]
             for i, n in enumerate(CODE_PAGE_NAMES)]
    return ([SIGN_ON, line("", ".", ".....", True), line("", "..", ".....", True)]
            + [line("", n, m, m == "ASRHV") for n in names
               for m in [(marks or {}).get(n, "A....")]]
            + [line("", "plain.txt", "A...."), "8 files."])


def remount(options, kind="vfat"):
    return "cd / && umount /fat && mount -t %s %s /dev/vda /fat" % (kind, options)


SHADE = "\u2591\u2592\u2593\u2588.txt"

# (shell line run first, words, lines) in the CP folder, one after another
# in the same boot.
CODE_PAGE_RUNS = [
    (None, ["*.*"], code_page_listing(2)),
    # '?' is one character; the characters as shown are the pattern that
    # finds them. Only ASCII letters fold: a capital \u00c9 is not \u00e9.
    (None, ["h?.txt"], [SIGN_ON, line("", "h\u00e9.txt", "A....")]),
    (None, ["H\u00e9.TXT"], [SIGN_ON, line("", "h\u00e9.txt", "A....")]),
    (None, ["h\u00c9.txt"], [SIGN_ON, "File not found"]),
    (None, ["?\u00df?.*"], [SIGN_ON, line("", "\u00a2\u00df\u00a5.txt", "A....")]),
    (None, ["????.txt"], [SIGN_ON] + code_page_listing(2)[3:8] + ["5 files."]),
    (None, ["\u2591\u2592*.*", "+h"], [SIGN_ON, line("", SHADE, "A..H.")]),
    (None, ["c_.txt"], [SIGN_ON, line("", "c_.txt", "A....")]),
    # The same bytes in code page 850; the change made above is on the volume.
    (remount("-o codepage=850"), ["*.*"], code_page_listing(3, {SHADE: "A..H."})),
    (None, ["\u00f8\u00df\u00d8.txt"], [SIGN_ON, line("", "\u00f8\u00df\u00d8.txt", "A....")]),
    (None, ["\u00f0?.txt", "-h"], [SIGN_ON, line("", "\u00f0\u00d0.txt", "A....")]),
    # Names in another character set are not shown as the bytes they are:
    # each byte beyond ASCII is "_", as it was, and so is a '?' for a
    # character that ISO 8859-1 has not. msdos hands out the code page's bytes
    # and does not look up the name with a control byte: its read fails.
    (remount("-o utf8=0,iocharset=iso8859-1"), ["*.*"],
     code_page_listing(["h_.txt", "___.txt", "____.txt", "__.txt", "c_.txt"],
                       {"____.txt": "A..H."})),
    (remount("", "msdos"), ["*.*"],
     ["morvex: c_.txt ('c'$'\\020''.txt'): No such file or directory"] +
     code_page_listing(["h_.txt", "___.txt", "____.txt", "__.txt", "c_.txt"],
                       {"____.txt": "A..H.", "c_.txt": "ASRHV"})),
    # The same with `dots`, where the hidden one is shown with a dot before it.
    (remount("-o dots", "msdos"), ["*.*"],
     ["morvex: c_.txt ('c'$'\\020''.txt'): No such file or directory"] +
     code_page_listing(["h_.txt", "___.txt", "____.txt", "__.txt", "c_.txt"],
                       {"____.txt": "A..H.", "c_.txt": "ASRHV"})),
]

# The runs that are made once more on the image mounted as msdos, which shows
# only the short names (the Intl folder's it gives in its own way).
MSDOS_RUNS = [i for i, run in enumerate(RUNS) if run[2] is None]
# Then once more with `dots`, which shows hidden entries with a dot before
# their names: the same lines.
MSDOS_MOUNTS = [("msdos", "cd / && umount /fat && mount -t msdos /dev/vda /fat"),
                ("msdos -o dots", "cd / && umount /fat && mount -t msdos -o dots /dev/vda /fat")]


def run_linux(image, scratch):
    """[(lines, status)] for RUNS on vfat, CODE_PAGE_RUNS, then MSDOS_RUNS on
    each of MSDOS_MOUNTS, from the host program in the VM; lines as UTF-8."""
    kernel, modules = fat_guest.kernel_with(fat_guest.MODULES + ["nls_cp850", "msdos"])
    cases = [fat_guest.Case("vfat %d" % i, "/fat" + folder.rstrip("/"), words, None, 0)
             for i, (folder, words, _) in enumerate(RUNS)]
    cases += [fat_guest.Case("code page %d" % i, "/fat/cp", words, None, 0, before=before)
              for i, (before, words, _) in enumerate(CODE_PAGE_RUNS)]
    for kind, mount in MSDOS_MOUNTS:
        for i in MSDOS_RUNS:
            folder, words, _ = RUNS[i]
            short_folder = FOLDERS[folder].replace("\\", "/").lower().rstrip("/")
            cases.append(fat_guest.Case("%s %d" % (kind, i), "/fat" + short_folder, words, None, 0,
                                       before=None if i != MSDOS_RUNS[0] else mount))
    initramfs = os.path.join(scratch, "initramfs.cpio")
    fat_guest.build_initramfs(initramfs, os.path.join(scratch, "root"), modules, cases)
    results, stray = guest.parse_results(fat_guest.boot(kernel, initramfs, image, scratch))
    if stray:
        fail("inside the VM: " + "; ".join(stray))
    found = [results.get(i, (None, None)) for i in range(len(cases))]
    return [(lines and [l.encode("latin-1").decode("utf-8", "backslashreplace") for l in lines],
             status) for lines, status in found]


def run_dos(program, image, scratch):
    """[(lines, status)] for RUNS, from MORVEX.COM in DOSBox."""
    dosbox = shutil.which("dosbox")
    if dosbox is None:
        skip("dosbox is not installed")
    runs = [DosCase("run %d" % i, "fat", FOLDERS[folder], "".join(" " + w for w in words),
                    [], 0) for i, (folder, words, _) in enumerate(RUNS)]
    stage = os.path.join(scratch, "c")
    out_dir = os.path.join(stage, "OUT")
    os.makedirs(out_dir)
    shutil.copy(program, os.path.join(stage, "MORVEX.COM"))
    run_dosbox.write_batch(os.path.join(stage, "RUN.BAT"), runs)
    empty = os.path.join(scratch, "empty")
    os.makedirs(empty)
    config = os.path.join(scratch, "dosbox.conf")
    with open(config, "w") as f:
        f.write(run_dosbox.CONFIG.format(stage=stage, fixture_image=image, label_dir=empty,
                                         label="EMPTY", cdrom_dir=empty, floppy=image))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=scratch)
    try:
        subprocess.run([dosbox, "-conf", config], env=env, timeout=run_dosbox.DOSBOX_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        fail("DOSBox did not finish within %d s" % run_dosbox.DOSBOX_TIMEOUT)
    found = []
    for i in range(len(RUNS)):
        key = "C%02d" % i
        text = run_dosbox.read_text(os.path.join(out_dir, key + ".TXT"))
        lines = None
        if text is not None and text.endswith("\r\n"):
            lines = [as_linux_shows(l) for l in text[:-2].split("\r\n")]
        found.append((lines, run_dosbox.recorded_status(out_dir, key)))
    return found


def as_linux_shows(text):
    """A listing line from DOSBox as the host program gives it: its bytes as
    the characters of code page 850, and without the trailing dot that DOSBox
    gives a name without an extension on FAT images."""
    text = text.encode("latin-1").decode("cp850")
    tail = text[-17:]  # directory mark and attribute marks
    words = text[:-17].split()
    if len(text) < 34 or not 1 <= len(words) <= 2 or words[-1] in (".", ".."):
        return text
    name = words[-1]
    if not name.endswith(".") or "." in name[:-1]:
        return text
    prefix = words[0] if len(words) == 2 else ""
    return "%-20s%14s" % (prefix, name[:-1]) + tail


def lowered(lines):
    """Lines in lower case: a name stored in capitals with the case bits that
    mean lower case, which mtools writes for "caf\u00e9.txt", is "CAF\u00c9" to DOS,
    and Linux shows it as the bits say."""
    return lines and [l.lower() for l in lines]


def names(lines):
    """The lines without their marks."""
    return lines and [l[:34] if len(l) > 34 else l for l in lines]


def main():
    if shutil.which(fat_guest.QEMU) is None:
        skip("%s is not installed" % fat_guest.QEMU)
    program = sys.argv[1] if len(sys.argv) > 1 else ""
    if not program:
        skip("the compiler cannot build MORVEX.COM (no -m16)")
    if not os.access(fat_guest.MORVEX, os.X_OK) or not os.path.isfile(program):
        fail("no host program at %s or no MORVEX.COM at %r" % (fat_guest.MORVEX, program))

    scratch = tempfile.mkdtemp(prefix="morvex-names-")
    try:
        image = os.path.join(scratch, "names.img")
        build_image(image, scratch)
        dos = run_dos(program, image, os.path.join(scratch, "dos"))
        linux = run_linux(image, scratch)
    finally:
        remove_tree(scratch)

    failures = []
    if dos[0] != (ROOT_LISTING, 0):
        failures.append("DOS lists the root as %r, status %s" % dos[0])
    compared = [(RUNS[i], dos[i], linux[i], "vfat") for i in range(len(RUNS))]
    msdos_at = len(RUNS) + len(CODE_PAGE_RUNS)
    for m, (kind, _) in enumerate(MSDOS_MOUNTS):
        compared += [(RUNS[i], dos[i], linux[msdos_at + m * len(MSDOS_RUNS) + n], kind)
                     for n, i in enumerate(MSDOS_RUNS)]
    for (before, words, lines), got in zip(CODE_PAGE_RUNS, linux[len(RUNS):msdos_at]):
        if got != (lines, 0 if lines and lines[-1] != "File not found" else 1):
            failures.append("in /CP, %s%s:\n  Linux %r, status %s"
                            % (" ".join(words), " after " + before if before else "", got[0],
                               got[1]))
    for (folder, words, lines), d, l, mount in compared:
        alike = d == l and d[0] is not None
        if lines is not None:
            alike = l == (lines, 0) and d[1] == 0 and lowered(names(d[0])) == lowered(names(lines))
        if not alike:
            failures.append("in %s, %s, on %s:\n  DOS   %r, status %s\n  Linux %r, status %s"
                            % (folder, " ".join(words) or "(no words)", mount, d[0], d[1],
                               l[0], l[1]))
    fail_if_any(failures)
    print("ok: %d runs list alike under DOS and on Linux's vfat and msdos (with and without "
          "dots), %d code-page runs"
          % (len(compared), len(CODE_PAGE_RUNS)))


if __name__ == "__main__":
    main()
