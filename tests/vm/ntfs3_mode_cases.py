"""ntfs3's mode in memory after each change, against the mode the volume
gives the file (what it shows once mounted again): one image per mount, each
file a row of steps with the mode stat shows after each, then the mode after
a remount with the same options, and whether the file holds ntfs3's WSL
owner and mode data ($LXUID, $LXGID, $LXMOD in an NTFS $EA), read offline
with ntfsinfo.

ntfs3 gives every write bit when it stores a changed word without
read-only and takes them all with it; the program sets the mode back where
the driver left the file more open than the volume gives it, and only
there does ntfs3 store WSL data. A mount whose files have every write bit
(fmask=0) needs no mode set, so no file there holds any; on one whose files
have none (fmask=0222) the owner keeps write, as a mode without any would
set read-only.
"""

import os
import re
import struct
import subprocess

import ntfs_cases
from cases import line


VOLUME = "volume"          # the mode the volume gives the file
VOLUME_READ_ONLY = "ro"    # the same, with read-only: no write bit


class Row:
    """A file made with NTFS `word`; each step is the program's words or
    ["chmod", MODE], with the mode after it (an octal text, VOLUME or
    VOLUME_READ_ONLY); then the mode after the remount, and whether WSL data
    is to be in the file, given the volume's mode."""

    def __init__(self, name, word, steps, remounted, wsl):
        self.name = name
        self.word = word
        self.steps = steps
        self.remounted = remounted
        self.wsl = wsl


def widens(volume_mode):
    return volume_mode != 0o777


ROWS = [
    Row("SEQ.TXT", 0x20, [(["+h"], VOLUME), (["-r"], VOLUME), (["+r"], VOLUME_READ_ONLY)],
        VOLUME_READ_ONLY, widens),
    Row("RONLY.TXT", 0x21, [(["-r"], VOLUME), (["+h"], VOLUME), (["-a"], VOLUME)],
        VOLUME, widens),
    Row("PLAIN.TXT", 0x20, [(["+r"], VOLUME_READ_ONLY), (["+s"], VOLUME_READ_ONLY)],
        VOLUME_READ_ONLY, lambda mode: False),
    # A word that stays as it is: the driver gives nothing.
    Row("HIDDEN.TXT", 0x22, [(["+h"], VOLUME)], VOLUME, lambda mode: False),
    # A mode of its own, kept by ntfs3 as WSL data: clearing read-only gives
    # that mode back, not the mount's.
    Row("OWN.TXT", 0x20, [(["chmod", "700"], "700"), (["+r"], "500"), (["-r"], "700"),
                          (["+h"], "700")], "700", lambda mode: True),
    # The same, cleared by a caller with CAP_FOWNER who may not read the
    # file, so not its WSL mode either: the mount's mask is no stand-in.
    Row("PRIVATE.TXT", 0x20, [(["chmod", "700"], "700"), (["+r"], "500"),
                              ([ntfs_cases.FOWNER, "-r"], "700")], "700", lambda mode: True),
    Row("UNTOUCHED.TXT", 0x20, [], VOLUME, lambda mode: False),
]


# A mount whose files have no write bit even without read-only: a mode set
# back without one would set read-only, which the line printed says is
# clear, so the owner keeps write.
NO_WRITE_ROWS = [
    Row("PLAIN.TXT", 0x20, [(["+h"], "755", ["A..H."]), (["-a"], "755", ["...H."])], "755",
        lambda mode: True),
    Row("RONLY.TXT", 0x21, [(["-r"], "755", ["A...."])], "755", lambda mode: True),
    Row("UNTOUCHED.TXT", 0x20, [], VOLUME, lambda mode: False),
]

# (name, mount options, the mode the volume gives a file without
# read-only, the rows, whether the folder of many files is changed too):
# the guest's umask is 022, which a default mount takes.
MOUNTS = [
    ("default", "", 0o755, ROWS, True),
    ("umask022", "umask=022", 0o755, ROWS, True),
    ("fmask0", "fmask=0", 0o777, ROWS, True),
    ("fmask222", "fmask=0222", 0o555, NO_WRITE_ROWS, False),
]

# A folder of many files, changed at once by a run whose reader goes away
# after the first line: whatever it wrote, ahead or not, and whatever a stop
# put back, every file ends with the mode the volume gives it.
MANY = "MANY"
MANY_FILES = ["F%03d.TXT" % n for n in range(200)]


def expected_mode(mode, volume_mode):
    if mode == VOLUME:
        return "%o" % volume_mode
    if mode == VOLUME_READ_ONLY:
        return "%o" % (volume_mode & ~0o222)
    return mode


def make_image(image, mount_point, rows):
    """A fresh NTFS image holding a file of each row, made through ntfs-3g
    (which stores no WSL data), unmounted again."""
    ntfs_cases.blank_image(image, 8 << 20)
    ntfs_cases.mount_ntfs3g(image, mount_point)
    try:
        for row in rows:
            path = os.path.join(mount_point, row.name)
            with open(path, "w") as f:
                f.write(row.name)
            os.setxattr(path, "system.ntfs_attrib", row.word.to_bytes(4, "little"))
        os.mkdir(os.path.join(mount_point, MANY))
        for name in MANY_FILES:
            with open(os.path.join(mount_point, MANY, name), "w") as f:
                f.write(name)
    finally:
        ntfs_cases.unmount(mount_point)


class Check:
    """One line of the guest's script and what it is to give: a mode, and
    the `lines` after it. A failure names the program's `words`, where the
    step runs it."""

    def __init__(self, name, command, mode, folder, words=(), lines=()):
        self.name = name
        self.command = command
        self.out = [mode] + list(lines)
        self.status = 0
        self.words = list(words) or ["(not run)"]
        self.folder = folder


def checks(mount, disk):
    """The checks of one mount, in order, each a shell command run in the
    mount point that ends by printing one mode."""
    name, options, volume_mode, rows, many = mount
    mount_point = "/mode-" + name
    option_words = " -o " + options if options else ""
    mount_line = "mount -t ntfs3%s %s %s" % (option_words, disk, mount_point)
    out = []
    for row in rows:
        out.append(Check("%s: %s as made" % (name, row.name), "stat -c %%a %s" % row.name,
                         expected_mode(VOLUME_READ_ONLY if row.word & 1 else VOLUME,
                                       volume_mode), mount_point))
        for words, mode, *marks in row.steps:
            # Where a step gives the marks it is to leave, the file's line
            # follows its mode.
            listing = [line("", row.name.lower(), marks[0][0])] if marks else []
            if words[0] == "chmod":
                command, program_words = "chmod %s %s" % (words[1], row.name), ()
            else:
                user = words[0] if words[0] == ntfs_cases.FOWNER else "root"
                program_words = [row.name] + words[user != "root":]
                command = " ".join(ntfs_cases.user_command(user) + ["/bin/morvex"] +
                                   program_words) + " > /dev/null"
            out.append(Check("%s: %s after %s" % (name, row.name, " ".join(words).replace(
                ntfs_cases.FOWNER, "(as nobody with CAP_FOWNER)")),
                             "%s && stat -c %%a %s%s" % (command, row.name, (
                                 " && /bin/morvex %s | tail -n 1" % row.name.lower())
                                 if listing else ""),
                             expected_mode(mode, volume_mode), mount_point, program_words,
                             listing))
    if many:
        out.append(Check("%s: many files, the reader gone after one line" % name,
                         "(/bin/morvex '%s\\*.*' +h 2> /dev/null | head -n 1 > /dev/null); "
                         "stat -c %%a %s/* | sort -u" % (MANY.lower(), MANY),
                         expected_mode(VOLUME, volume_mode), mount_point,
                         ["%s\\*.*" % MANY.lower(), "+h"]))
    remounted = [Check("%s: %s mounted again" % (name, row.name),
                       "stat -c %%a %s" % row.name, expected_mode(row.remounted, volume_mode),
                       mount_point)
                 for row in rows]
    return mount_point, mount_line, out, remounted


def script_lines(mount, disk, first):
    """The guest's lines for one mount, its checks numbered from `first`;
    returns (lines, checks)."""
    mount_point, mount_line, steps, remounted = checks(mount, disk)

    def run(number, check):
        return ("echo '@@ case %d' >> $R; (cd %s && %s) >> $R 2>&1; echo \"@@ status $?\" >> $R"
                % (number, mount_point, check.command))

    lines = ["mkdir -p %s" % mount_point,
             "if %s 2>> $R; then" % mount_line]
    number = first
    for check in steps:
        lines.append(run(number, check))
        number += 1
    lines += ["umount %s 2>> $R || echo 'umount %s failed' >> $R" % (mount_point, mount_point),
              "%s 2>> $R || echo 'mount %s again failed' >> $R" % (mount_line, mount_point)]
    for check in remounted:
        lines.append(run(number, check))
        number += 1
    lines += ["umount %s 2>> $R || echo 'umount %s failed' >> $R" % (mount_point, mount_point),
              "else echo 'mount %s failed' >> $R; fi" % mount_point]
    return lines, steps + remounted


def holds_extended_attributes(image, name):
    """Whether ntfsinfo finds NTFS extended attributes ($EA) in the file;
    None where it cannot read it."""
    p = subprocess.run(["ntfsinfo", "-F", "/" + name, image], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        return None
    return re.search(r"\$EA\b", p.stdout) is not None


def extended_attributes(raw):
    """{name: value} of a packed list of NTFS extended attributes (each:
    offset of the next, flags, name length, value length, name, NUL, value)."""
    found = {}
    while raw:
        following, _, name_length, value_length = struct.unpack_from("<IBBH", raw)
        name = raw[8:8 + name_length].decode("latin-1")
        found[name] = raw[9 + name_length:9 + name_length + value_length]
        if following == 0:
            break
        raw = raw[following:]
    return found


def wsl_data(image, mount_point, rows):
    """{file: (WSL owner, group, mode) or None} of each row, from the
    extended attributes ntfs-3g hands out raw in system.ntfs_ea."""
    ntfs_cases.mount_ntfs3g(image, mount_point, ["-o", "ro"])
    try:
        found = {}
        for row in rows:
            try:
                raw = os.getxattr(os.path.join(mount_point, row.name), "system.ntfs_ea")
            except OSError:
                raw = b""
            attributes = extended_attributes(raw)
            found[row.name] = tuple(
                int.from_bytes(attributes[n], "little") if len(attributes.get(n, b"")) == 4
                else attributes.get(n) for n in ("$LXUID", "$LXGID", "$LXMOD")) \
                if attributes else None
            if attributes and set(attributes) != {"$LXUID", "$LXGID", "$LXMOD"}:
                found[row.name] = ("other extended attributes", sorted(attributes))
        return found
    finally:
        ntfs_cases.unmount(mount_point)


def wsl_failures(mount, image, mount_point):
    """Where the WSL data in the files of one mount's image is not what the
    rows expect: present only on files whose mode was set, holding root as
    owner and the mode set (the mode after the last step that gives one
    without read-only)."""
    name, _, volume_mode, rows, _ = mount
    failures = []
    data = wsl_data(image, mount_point, rows)
    for row in rows:
        expected = row.wsl(volume_mode)
        offline = holds_extended_attributes(image, row.name)
        if offline != expected:
            failures.append("%s: ntfsinfo finds %s in %s, expected %s" % (
                name, "nothing it can read" if offline is None else
                ("extended attributes" if offline else "no extended attributes"), row.name,
                "some" if expected else "none"))
        modes = [expected_mode(step[1], volume_mode) for step in row.steps]
        mode_set = [m for m in modes if int(m, 8) & 0o222]
        wanted = (0, 0, 0o100000 | int(mode_set[-1], 8)) if expected else None
        if data[row.name] != wanted:
            def shown(d):
                if d is None or len(d) != 3:
                    return repr(d)
                return "uid %r gid %r mode %s" % (
                    d[0], d[1], "%o" % d[2] if isinstance(d[2], int) else repr(d[2]))
            failures.append("%s: %s holds the WSL data %s, expected %s" % (
                name, row.name, shown(data[row.name]), shown(wanted)))
    return failures
