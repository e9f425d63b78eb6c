"""A tree made from a list of paths, for a test to copy onto a volume or
serve: each file holds its own path, so that a file read back names itself."""

import os


def write_tree(root, paths):
    """Makes each of `paths` under `root`, with the folders above it: a
    directory where the path ends in '/', else a file holding the path."""
    for name in paths:
        path = os.path.join(root, name.rstrip("/"))
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(name)
