"""The Windows zip that CPack makes from the cross build, as a user unpacks it.

  zip_test.py SOURCE_DIR WIN32_BUILD_DIR
Skipped (77) when the cross build is not there.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SKIP = 77
# What a Windows machine has without installing anything.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}


def imported_dlls(exe):
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump is None:
        return None
    text = subprocess.run([objdump, "-p", exe], stdout=subprocess.PIPE, check=True).stdout
    return {l.split(b":", 1)[1].strip().decode().lower() for l in text.splitlines()
            if l.strip().startswith(b"DLL Name:")}


def make_zip(config, out):
    """The zip cpack makes in `out`, as a user runs it: SOURCE_DATE_EPOCH unset."""
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    subprocess.run([os.environ.get("CPACK", "cpack"), "--config", config, "-B", out],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    return [n for n in os.listdir(out) if n.endswith(".zip")]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    source, build = sys.argv[1], sys.argv[2]
    config = os.path.join(build, "CPackConfig.cmake")
    if not os.path.isfile(config):
        print("skipped: no Windows cross build")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory(prefix="morvex-zip-") as out, \
            tempfile.TemporaryDirectory(prefix="morvex-zip-again-") as again:
        zips = make_zip(config, out)
        # Made again a few seconds later, from files touched since: the same
        # bytes, every time in it the build's own.
        time.sleep(2)
        os.utime(os.path.join(build, "..", "morvex.exe"))
        if make_zip(config, again) != zips or len(zips) == 1 and \
                sha256(os.path.join(out, zips[0])) != sha256(os.path.join(again, zips[0])):
            failures.append("a zip made again differs from the first")
        if len(zips) != 1:
            sys.exit("expected one zip, found %r" % zips)
        with zipfile.ZipFile(os.path.join(out, zips[0])) as z:
            top = zips[0][:-len(".zip")] + "/"
            names = {n[len(top):] for n in z.namelist() if n.startswith(top)}
            expected = {"morvex.exe", "README.md", "LICENSE", "morvex.html"}
            if names != expected:
                failures.append("zip holds %r, expected %r" % (sorted(names), sorted(expected)))
            else:
                if z.read(top + "morvex.exe")[:2] != b"MZ":
                    failures.append("morvex.exe is no Windows program")
                if b"<html" not in z.read(top + "morvex.html"):
                    failures.append("morvex.html is no HTML page")
                with open(os.path.join(source, "README.md"), "rb") as f:
                    if z.read(top + "README.md") != f.read():
                        failures.append("README.md differs from the source's")
                z.extract(top + "morvex.exe", out)
                dlls = imported_dlls(os.path.join(out, top, "morvex.exe"))
                if dlls is not None and not dlls <= SYSTEM_DLLS:
                    failures.append("morvex.exe needs DLLs beyond the system's: %r"
                                    % sorted(dlls - SYSTEM_DLLS))
    if failures:
        print("\n".join(failures))
        return 1
    print("%s: %s" % (zips[0], ", ".join(sorted(names))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
