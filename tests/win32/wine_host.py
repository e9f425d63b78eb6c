"""morvex.exe under Wine: one private prefix for the whole test run, headless.

Wine maps the Linux root to drive Z:, so a tree that a test builds in a
temporary folder is reached through the working directory, as on Linux.
"""

import codecs
import os
import pty
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from scratch import remove_tree  # noqa: E402

MORVEX_EXE = os.environ.get("MORVEX_EXE", "")
PREFIX = os.environ.get("MORVEX_WINEPREFIX", "")
WINE_TIMEOUT = 60
# Passes a command line of any UTF-16 units (tests/win32/wide_launch.cpp).
WIDE_LAUNCH = os.path.join(os.path.dirname(MORVEX_EXE), "wide_launch.exe") if MORVEX_EXE else ""
# The console's output code page, in which morvex.exe writes to a file or a
# pipe; found by make_prefix.
output_codec = "cp437"


def wine_env():
    # No display, no sound, no debug channels; nothing of the user's own Wine.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def make_prefix():
    """A fresh prefix under the build tree; skips the run without Wine or the program."""
    if not MORVEX_EXE or not os.path.isfile(MORVEX_EXE):
        raise unittest.SkipTest("morvex.exe is not built (no x86_64-w64-mingw32-g++)")
    if shutil.which("wine") is None:
        raise unittest.SkipTest("wine is not installed")
    if not PREFIX:
        sys.exit("MORVEX_WINEPREFIX is not set")
    remove_tree(PREFIX)
    # A server that stays until end_prefix: one that ends with its last
    # program takes Wine's own programs with it, and the next run then
    # waits some 3 s for them to start and end again.
    os.makedirs(PREFIX)
    subprocess.run(["wineserver", "-p"], env=wine_env(), check=True, timeout=WINE_TIMEOUT)
    subprocess.run(["wine", "wineboot", "-i"], env=wine_env(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT)
    global output_codec
    found = re.search(r"code page: (\d+)", "\n".join(run_console(["cmd", "/c", "chcp"], PREFIX)))
    output_codec = "cp%s" % found.group(1)
    codecs.lookup(output_codec)


def end_prefix():
    """Stops the prefix's wineserver and removes the prefix (some 700 MB)."""
    if PREFIX and shutil.which("wineserver"):
        subprocess.run(["wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
        remove_tree(PREFIX)


def run_exe(words, cwd, program=None, errors=()):
    """Runs morvex.exe (or `program`, a Windows command line list) in `cwd`;
    returns (stdout as text lines, exit status). Every line must end in CR LF.
    Standard error must hold exactly the lines `errors`: none by default."""
    cmd = ["wine"] + (program or [MORVEX_EXE]) + list(words)
    p = subprocess.run(cmd, cwd=cwd, env=wine_env(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=WINE_TIMEOUT)
    said = p.stderr.decode(output_codec)
    assert said == "".join(e + "\r\n" for e in errors), (said, errors)
    out = p.stdout.decode(output_codec)
    assert out.endswith("\r\n") and "\n" not in out.replace("\r\n", "") \
        and "\r" not in out.replace("\r\n", ""), repr(out)
    return out[:-2].split("\r\n"), p.returncode


# What a terminal is sent besides text: Wine's console draws with these.
TERMINAL_CONTROL = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\r")


def run_console(program, cwd):
    """Runs a Windows command line (a list) with a terminal as its console;
    returns the text the terminal shows, as lines, without trailing blanks.
    Wine hands a console's wide text to the terminal as UTF-8."""
    leader, follower = pty.openpty()
    p = subprocess.Popen(["wine"] + program, cwd=cwd, env=wine_env(), stdin=follower,
                         stdout=follower, stderr=subprocess.PIPE)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    p.wait(timeout=WINE_TIMEOUT)
    text = TERMINAL_CONTROL.sub("", shown.decode("utf-8", "replace"))
    return [l.rstrip() for l in text.split("\n") if l.strip()]
