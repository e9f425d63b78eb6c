"""mtools as the tests run it on their FAT images: without this machine's
own configuration or its check of the drive's geometry, the output handed
back, and a failure ending the test with what mtools said."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from verdict import fail  # noqa: E402


def mtools(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC=os.devnull)
    p = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        fail("%s: %s" % (" ".join(args), p.stderr.strip()))
    return p.stdout
