"""Trees and runs of the host program for the end-to-end tests."""

import contextlib
import os
import shutil
import stat
import subprocess
import tempfile
import unittest
from scratch import remove_tree  # noqa: E402

MORVEX = os.environ.get("MORVEX", os.path.join(os.path.dirname(__file__), "../../build/morvex"))
NOBODY = 65534


def set_dosattrib(path, value):
    os.setxattr(path, "user.DOSATTRIB", value, follow_symlinks=False)


def get_dosattrib(path):
    try:
        return os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False)
    except OSError:
        return None


def touch(path, mode=0o644):
    """An empty file of `mode`, whatever the umask."""
    open(path, "w").close()
    os.chmod(path, mode)


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def snapshot(root):
    """Every entry under root with its type, mode and user.DOSATTRIB."""
    seen = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            seen[os.path.relpath(path, root)] = (stat.S_IFMT(os.lstat(path).st_mode),
                                                 mode_of(path), get_dosattrib(path))
    return seen


def samba_v2(attrib, name_length, text=None):
    """A Samba version 2 record: text (the attributes', unless given),
    version and fields, then a name."""
    text = b"0x%x" % attrib if text is None else text
    head = text + b"\0" * (2 - len(text) % 2 if len(text) % 2 else 2)
    head += bytes([2, 0, 2, 0])
    head += b"\0" * (-len(head) % 4)
    fields = bytes([1, 0, 0, 0]) + attrib.to_bytes(4, "little") + bytes(range(1, 45))
    return head + fields + b"N" * name_length + b"\0"


def make_tree(root, tree):
    """Creates the entries of a case table's tree under root."""
    for entry in tree:
        name, _, letters = entry.partition(":")
        path = os.path.join(root, name.rstrip("/"))
        if name.endswith("/"):
            os.mkdir(path)
        else:
            open(path, "w").close()
        bits = sum({"h": 2, "s": 4}.get(c, 0) for c in letters.lower())
        if bits:
            set_dosattrib(path, b"0x%x" % (bits | (0 if name.endswith("/") else 0x20)))
        if "r" in letters.lower():
            os.chmod(path, os.stat(path).st_mode & ~0o222)


def run(words, cwd, user=None, env=None, errors=()):
    """Runs the program, with `env` added to the environment; returns (stdout
    as text lines, exit status). Standard error must hold exactly the lines
    `errors`, the reasons of the entries that failed: none by default."""
    cmd = [os.path.abspath(MORVEX)] + list(words)
    if user is not None:
        cmd = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + cmd
    # A run that never ends (a count that wraps, say) fails instead of hanging.
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, **(env or {})), timeout=300)
    said = p.stderr.decode("latin-1")
    assert said == "".join(e + "\n" for e in errors), (said, errors)
    out = p.stdout.decode("latin-1")
    assert out.endswith("\n") and "\r" not in out, repr(out)
    return out[:-1].split("\n"), p.returncode


class TempTree:
    """A temporary folder that others may enter, removed afterwards."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="morvex-")
        os.chmod(self.path, 0o755)
        return self.path

    def __exit__(self, *exc):
        for top, dirs, _ in os.walk(self.path):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o755)
        remove_tree(self.path)


@contextlib.contextmanager
def mounted(args, target):
    """Mounts for the length of a test, or skips where mounting is not allowed."""
    if os.geteuid() != 0 or subprocess.run(["mount"] + args + [target],
                                           stderr=subprocess.DEVNULL).returncode != 0:
        raise unittest.SkipTest("cannot mount here")
    try:
        yield target
    finally:
        subprocess.run(["umount", "-l", target])


@contextlib.contextmanager
def ext4_mounted(mkfs_options=()):
    """A fresh 16 MiB ext4 volume, made with `mkfs_options` and loop-mounted
    for the length of a test: a volume of its own, where a freed inode number
    is most often the next one given. Skips where it cannot be made."""
    if shutil.which("mkfs.ext4") is None:
        raise unittest.SkipTest("mkfs.ext4 is not installed")
    with TempTree() as top:
        image, root = os.path.join(top, "ext4.img"), os.path.join(top, "mnt")
        os.mkdir(root)
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F"] + list(mkfs_options) + [image], check=True)
        with mounted(["-o", "loop", image], root):
            yield root
