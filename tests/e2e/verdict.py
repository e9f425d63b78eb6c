"""How a test script that is not a unittest judges its case table and ends:
skipped (77, which ctest counts as a skip), failed with its reasons, or on
to its own "ok" line."""

import sys

SKIPPED = 77


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIPPED)


def fail(reason):
    print("FAIL: " + reason)
    sys.exit(1)


def fail_if_any(failures):
    """Prints each of `failures` and exits 1 when there is one."""
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)


def case_failures(cases, results, first=0, kind=""):
    """What each of `cases`, numbered from `first`, gave where it is not what
    it expects: results maps a case's number to its (lines, status). A case
    that expects lines None is checked in some other way."""
    failures = []
    for number, case in enumerate(cases, first):
        got = results.get(number)
        if case.out is None or got == (case.out, case.status):
            continue
        failures.append("%scase %d (%s), in %s: morvex %s\n  expected %r, status %d\n"
                        "  got      %r, status %s"
                        % (kind + " " if kind else "", number, case.name, case.folder,
                           " ".join(case.words), case.out, case.status,
                           got and got[0], got and got[1]))
    return failures
