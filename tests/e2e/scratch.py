"""Removing a test's temporary tree: whatever is still mounted below it is
unmounted first, and the removal never crosses into another file system, so
a mount a failed test left behind is never emptied with the tree."""

import os
import subprocess
import tempfile


def _mount_points_below(top):
    points = []
    with open("/proc/self/mountinfo") as f:
        for entry in f:
            # The mount point is the fifth field, with blanks and the like
            # written as octal escapes.
            point = entry.split()[4].encode().decode("unicode_escape")
            if point == top or point.startswith(top + "/"):
                points.append(point)
    return points


def remove_tree(path):
    """Removes `path`, a tree the test made; refuses an empty or relative
    path, the root and the temporary folder itself."""
    if not path or not os.path.isabs(path):
        raise ValueError("refusing to remove %r: not an absolute path" % path)
    top = os.path.realpath(path)
    if top in ("/", os.path.realpath(tempfile.gettempdir()), os.path.expanduser("~")):
        raise ValueError("refusing to remove %r" % path)
    if not os.path.lexists(top):
        return
    # Deepest first, so that a mount inside a mount comes off before it.
    for point in sorted(_mount_points_below(top), key=len, reverse=True):
        subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", "--one-file-system", "--", top], stderr=subprocess.DEVNULL)
