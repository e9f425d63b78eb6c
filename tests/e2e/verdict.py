"""How a test script that is not a unittest ends: skipped (77, which ctest
counts as a skip), failed with its reasons, or on to its own "ok" line."""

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
