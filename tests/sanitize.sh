#!/bin/sh
# Builds the host program and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build of its own, and runs the whole test
# suite on it. Any sanitizer report ends the process that made it, and so
# fails its test.
#
#   tests/sanitize.sh
#   SANITIZE_BUILD_DIR=...  where the build goes (default build-sanitize)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${SANITIZE_BUILD_DIR:-$root/build-sanitize}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The flags reach every target, so the 16-bit DOS program (which has no
# sanitizer runtime) is left out of this build; its host-testable parts are in.
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_COMPILER_HAS_M16=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
cmake --build "$out" -j"$(nproc)"

# Every report is fatal and says where it came from; a leak is a report too.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export ASAN_OPTIONS UBSAN_OPTIONS
# package_deb and package_source compile builds of their own from the
# source, without these flags and with the DOS program; the main run has them.
ctest --test-dir "$out" --output-on-failure -j"$(nproc)" -E '^package_(deb|source)$'
