"""Checks of what a user gets: the manual page, the install tree, the Debian
package and the source tarball.

  package_test.py manpage PAGE
  package_test.py install BUILD_DIR --page=PAGE [--dos=MORVEX.COM] [--image=morvex.img]
  package_test.py deb SOURCE_DIR --page=PAGE --generator=G --cxx=CXX --version=V
                  [--dos=built] [--image=built]
  package_test.py source SOURCE_DIR --build=BUILD_DIR --generator=G --cxx=CXX --version=V

--dos and --image say that the build makes the DOS program and the floppy
image; a path given is compared with the installed copy. CMAKE, CPACK and
CTEST in the environment name the tools (default: from PATH).

The installed program (from the install tree and from the package) runs the
manual page's EXAMPLES on the tree they describe, so the examples stay real
output. The package must pass lintian without an error or a warning. The
source tarball must hold exactly the files git tracks; two builds from it, in
different folders at different times, must give the same package, DOS
program and floppy image byte for byte, and its tests must pass. Exit status
77 (skipped) when mandoc, man, lintian or the dpkg tools that a check needs
are missing.
"""

import email.utils
import filecmp
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

SKIP = 77
EXAMPLE_COMMANDS = ("morvex", "stat", "getfattr")
CMAKE = os.environ.get("CMAKE", "cmake")
CPACK = os.environ.get("CPACK", "cpack")
CTEST = os.environ.get("CTEST", "ctest")


class Failure(Exception):
    pass


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped: not installed: %s" % " ".join(missing))
        sys.exit(SKIP)


def run(cmd, **kw):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if p.returncode != 0:
        raise Failure("%s: status %d\n%s%s" % (" ".join(cmd), p.returncode,
                                                p.stdout.decode(errors="replace"),
                                                p.stderr.decode(errors="replace")))
    return p.stdout.decode(errors="replace")


def check_manpage(page):
    """mandoc finds nothing to warn about, and man renders it without a complaint."""
    lint = subprocess.run(["mandoc", "-T", "lint", page],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if lint.returncode != 0 or lint.stdout:
        raise Failure("mandoc -T lint:\n" + lint.stdout.decode(errors="replace"))
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    env.pop("MANOPT", None)
    p = subprocess.run(["man", "--warnings", "-l", page], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    text = p.stdout.decode(errors="replace")
    if p.returncode != 0 or p.stderr:
        raise Failure("man -l: status %d\n%s" % (p.returncode, p.stderr.decode(errors="replace")))
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUT", "EXIT STATUS", "EXAMPLES"):
        if not re.search(r"^%s$" % heading, text, re.M):
            raise Failure("man -l: no %s section in the rendered page" % heading)


def page_text(page):
    opener = gzip.open if page.endswith(".gz") else open
    with opener(page, "rb") as f:
        return f.read().decode()


def plain(troff_line):
    """An example line as the terminal shows it."""
    s = re.sub(r"\\f[BIRP]", "", troff_line)
    for escape, char in (("\\(aq", "'"), ("\\(dq", '"'), ("\\-", "-"), ("\\e", "\\")):
        s = s.replace(escape, char)
    return s


def example_runs(page):
    """(command, expected output lines) for each example command of the page."""
    text = page_text(page)
    examples = text[text.index(".SH EXAMPLES"):text.index(".SH SEE ALSO")]
    runs = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE\n", examples, re.S | re.M):
        for line in block.splitlines():
            line = plain(line)
            if line.startswith("$ "):
                runs.append((line[2:], []))
            else:
                runs[-1][1].append(line)
    return [r for r in runs if r[0].split()[0] in EXAMPLE_COMMANDS]


def make_example_tree(root):
    """The tree of the page's EXAMPLES: config.sys read-only, hidden and system."""
    os.mkdir(os.path.join(root, "games"))
    os.mkdir(os.path.join(root, "src"))
    with open(os.path.join(root, "autoexec.bat"), "wb") as f:
        f.write(b"@echo off\r\n")
    for name in ("config.sys", "Meeting notes.txt", "README", "readme", "src/main.c",
                 "src/Makefile"):
        open(os.path.join(root, name), "w").close()
    config = os.path.join(root, "config.sys")
    os.setxattr(config, "user.DOSATTRIB", b"0x27")
    os.chmod(config, 0o444)


def check_examples(program, page):
    """Runs the page's examples, in order, with `program` as morvex."""
    runs = example_runs(page)
    if not any(cmd.startswith("morvex") for cmd, _ in runs):
        raise Failure("no morvex examples found in %s" % page)
    os.umask(0o022)
    with tempfile.TemporaryDirectory(prefix="morvex-examples-") as work:
        bin_dir = os.path.join(work, "bin")
        tree = os.path.join(work, "tree")
        os.mkdir(bin_dir)
        os.mkdir(tree)
        os.symlink(os.path.abspath(program), os.path.join(bin_dir, "morvex"))
        make_example_tree(tree)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                   LC_ALL="C")
        for cmd, expected in runs:
            p = subprocess.run(["sh", "-c", cmd], cwd=tree, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            got = [l.rstrip(" ") for l in p.stdout.decode("latin-1").split("\n")]
            while got and got[-1] == "":
                got.pop()
            # The page shows the lines of standard error where a terminal
            # shows them, among the others.
            said = [l for l in expected if l.startswith("morvex: ")]
            want = [l for l in expected if not l.startswith("morvex: ")]
            while want and want[-1] == "":
                want.pop()
            got_said = p.stderr.decode("latin-1").splitlines()
            if got != want or got_said != said:
                raise Failure("example %r:\nexpected:\n%s\ngot:\n%s\n%s" % (
                    cmd, "\n".join(expected), "\n".join(got), "\n".join(got_said)))
    print("%d examples of the manual page match" % len(runs))


def check_tree(root, prefix, page, dos, image):
    """The installed files under root/prefix."""
    base = os.path.join(root, prefix.lstrip("/"))
    program = os.path.join(base, "bin/morvex")
    if not os.access(program, os.X_OK):
        raise Failure("%s is not an executable" % program)
    man = os.path.join(base, "share/man/man1/morvex.1.gz")
    if page_text(man) != page_text(page):
        raise Failure("%s is not the manual page %s" % (man, page))
    expected = {"bin/morvex", "share/man/man1/morvex.1.gz", "share/doc/morvex/copyright",
                "share/doc/morvex/changelog.gz"}
    for wanted, name in ((dos, "MORVEX.COM"), (image, "morvex.img")):
        if wanted:
            expected.add("share/morvex/" + name)
            if os.path.isfile(wanted) and not filecmp.cmp(wanted, os.path.join(base, "share/morvex", name), shallow=False):
                raise Failure("share/morvex/%s differs from %s" % (name, wanted))
    found = set()
    for top, _, files in os.walk(base):
        found.update(os.path.relpath(os.path.join(top, f), base) for f in files)
    if found != expected:
        raise Failure("installed files: %s, expected %s" % (sorted(found), sorted(expected)))
    check_examples(program, man)


def check_install(build, page, dos, image):
    with tempfile.TemporaryDirectory(prefix="morvex-install-") as prefix:
        run([CMAKE, "--install", build, "--prefix", prefix])
        check_tree(prefix, "", page, dos, image)
    print("cmake --install: files and program as expected")


def control_field(info, name):
    m = re.search(r"^ %s: (.*)$" % name, info, re.M)
    return m.group(1) if m else None


def build_deb(source, build, generator, cxx):
    """Builds `source` in `build` and packs it; returns the path of the .deb."""
    run([CMAKE, "-S", source, "-B", build, "-G", generator, "-DCMAKE_CXX_COMPILER=" + cxx])
    run([CMAKE, "--build", build, "-j", "4"])
    out = os.path.join(build, "deb")
    run([CPACK, "-G", "DEB", "-B", out], cwd=build)
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    if len(debs) != 1:
        raise Failure("cpack made %r" % debs)
    return os.path.join(out, debs[0])


def source_date_epoch(source):
    """The time a build of `source` stamps its files with: SOURCE_DATE_EPOCH,
    the last commit in a checkout, the newest changelog entry elsewhere."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    if os.path.exists(os.path.join(source, ".git")):
        return int(run(["git", "-C", source, "log", "-1", "--format=%ct"]))
    with open(os.path.join(source, "doc/changelog")) as f:
        trailer = next(l for l in f if l.startswith(" -- "))
    return int(email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1]).timestamp())


def data_mtimes(deb):
    """The modification times of the files in the package's data archive."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE,
                          check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        return {m.mtime for m in tar.getmembers()}


def check_lintian(deb):
    """lintian reports nothing, not even its informational and pedantic tags
    (a hardening flag missing, a section a stripped program need not keep)."""
    p = subprocess.run(["lintian", "-I", "--pedantic", "--fail-on", "error,warning,info,pedantic",
                        deb], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    tags = [l for l in p.stdout.decode(errors="replace").splitlines()
            if l[:2] in ("E:", "W:", "I:", "P:")]
    if p.returncode != 0 or tags:
        raise Failure("lintian: status %d\n%s%s" % (p.returncode, p.stdout.decode(errors="replace"),
                                                     p.stderr.decode(errors="replace")))


def check_copyright(copyright_file, license_file):
    """The package's copyright file carries the terms of LICENSE word for word."""
    with open(copyright_file) as f:
        copyright_words = f.read().replace("\n .\n", "\n").split()
    with open(license_file) as f:
        terms = f.read().split("All rights reserved.", 1)[1].split()
    if " ".join(terms) not in " ".join(copyright_words):
        raise Failure("%s does not carry the terms of %s" % (copyright_file, license_file))


def check_deb(source, page, generator, cxx, version, dos, image):
    need("dpkg-deb", "dpkg-shlibdeps", "mandoc", "man", "lintian")
    with tempfile.TemporaryDirectory(prefix="morvex-deb-") as work:
        deb = build_deb(source, os.path.join(work, "build"), generator, cxx)
        debs = [os.path.basename(deb)]
        check_lintian(deb)
        epoch = source_date_epoch(source)
        if data_mtimes(deb) != {epoch}:
            raise Failure("files of the package are not all stamped %d: %s" % (
                epoch, sorted(data_mtimes(deb))))

        info = run(["dpkg-deb", "-I", deb])
        depends = control_field(info, "Depends") or ""
        for lib in ("libc6", "libstdc++6"):
            if not re.search(r"(^|, )%s( |,|$)" % re.escape(lib), depends):
                raise Failure("Depends %r does not name %s:\n%s" % (depends, lib, info))
        for name, want in (("Package", "morvex"), ("Version", version)):
            if control_field(info, name) != want:
                raise Failure("%s is not %r:\n%s" % (name, want, info))
        if not control_field(info, "Description") or not control_field(info, "Maintainer"):
            raise Failure("no description or maintainer:\n" + info)

        root = os.path.join(work, "root")
        run(["dpkg-deb", "-x", deb, root])
        check_tree(root, "/usr", page, dos, image)
        check_manpage(os.path.join(root, "usr/share/man/man1/morvex.1.gz"))
        check_copyright(os.path.join(root, "usr/share/doc/morvex/copyright"),
                        os.path.join(source, "LICENSE"))
        said = run([os.path.join(root, "usr/bin/morvex"), "--version"]).splitlines()
        if said[0] != "morvex " + version:
            raise Failure("morvex --version says %r, the package is %s" % (said, version))
    print("%s: control fields, files, program and lintian as expected" % debs[0])


BUILT_FILES = ("MORVEX.COM", "morvex.img")


def check_source(source, build, generator, cxx, version):
    """The source tarball holds the tracked files; two builds of it, apart in
    place and time, give the same bytes; its tests pass. Without git, the
    tarball comes from `build`, and only its top folder is checked."""
    need("dpkg-deb", "dpkg-shlibdeps")
    name = "morvex-" + version
    with tempfile.TemporaryDirectory(prefix="morvex-source-") as work:
        tracked = None
        if os.path.exists(os.path.join(source, ".git")):
            # A checkout of the tracked files as they are now, with an
            # untracked file and a build folder inside, as a packager has.
            tracked = set(run(["git", "-C", source, "ls-files"]).splitlines())
            checkout = os.path.join(work, "checkout")
            run(["git", "init", "-q", checkout])
            for f in sorted(tracked):
                os.makedirs(os.path.dirname(os.path.join(checkout, f)), exist_ok=True)
                shutil.copy2(os.path.join(source, f), os.path.join(checkout, f))
            run(["git", "-C", checkout, "add", "--"] + sorted(tracked))
            open(os.path.join(checkout, "untracked.txt"), "w").close()
            build = os.path.join(checkout, "build")
            run([CMAKE, "-S", checkout, "-B", build, "-G", generator, "-DCMAKE_CXX_COMPILER=" + cxx])
        out = os.path.join(work, "out")
        run([CPACK, "--config", os.path.join(build, "CPackSourceConfig.cmake"), "-B", out])
        tarball = os.path.join(out, name + ".tar.gz")
        if not os.path.isfile(tarball):
            raise Failure("cpack made %r, not %s.tar.gz" % (os.listdir(out), name))
        with tarfile.open(tarball) as tar:
            members = tar.getmembers()
        outside = [m.name for m in members if m.name != name and not m.name.startswith(name + "/")]
        if outside:
            raise Failure("%s holds files outside %s/: %r" % (tarball, name, outside[:5]))
        files = {m.name[len(name) + 1:] for m in members if not m.isdir()}
        if tracked is not None:
            if files != tracked:
                raise Failure("the tarball holds files git does not track: %r; and lacks "
                              "tracked files: %r" % (sorted(files - tracked), sorted(tracked - files)))

        # Different folder names and depths, and at least a second apart.
        builds = []
        for folder in ("a", "second/b-longer"):
            top = os.path.join(work, folder)
            os.makedirs(top)
            run(["tar", "-xzf", tarball, "-C", top])
            tree = os.path.join(top, name)
            build_dir = os.path.join(tree, "build-" + os.path.basename(folder))
            deb = build_deb(tree, build_dir, generator, cxx)
            builds.append((tree, build_dir, deb))
            time.sleep(1)
        (tree, first, deb_a), (_, second, deb_b) = builds
        # The parts first, so a failure names the one that differs.
        pairs = [(os.path.join(first, f), os.path.join(second, f))
                 for f in BUILT_FILES if os.path.exists(os.path.join(first, f))]
        for a, b in pairs + [(deb_a, deb_b)]:
            if not filecmp.cmp(a, b, shallow=False):
                raise Failure("two builds of the same source differ: %s and %s" % (a, b))
        epoch = source_date_epoch(tree)
        if data_mtimes(deb_a) != {epoch}:
            raise Failure("files of the package are not all stamped %d: %s" % (
                epoch, sorted(data_mtimes(deb_a))))

        # Every test but these checks themselves and the virtual machine's.
        tests = subprocess.run([CTEST, "--test-dir", first, "--output-on-failure",
                                "-E", "^(package|vm)_"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if tests.returncode != 0:
            raise Failure("tests of the tarball's build:\n" + tests.stdout.decode(errors="replace"))
    print("%s.tar.gz: tracked files only; two builds identical; tests pass" % name)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    what, target = argv[1], argv[2]
    opts = dict(a[2:].split("=", 1) for a in argv[3:] if a.startswith("--") and "=" in a)
    page = opts.get("page", target)
    dos = opts.get("dos", "")
    image = opts.get("image", "")
    try:
        if what == "manpage":
            need("mandoc", "man")
            check_manpage(target)
            print("manual page: no lint warnings, renders cleanly")
        elif what == "install":
            check_install(target, page, dos, image)
        elif what == "deb":
            check_deb(target, page, opts["generator"], opts["cxx"], opts["version"], dos, image)
        elif what == "source":
            check_source(target, opts["build"], opts["generator"], opts["cxx"], opts["version"])
        else:
            sys.exit(__doc__)
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
