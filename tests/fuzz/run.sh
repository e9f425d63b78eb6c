#!/bin/sh
# Builds each fuzz target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a fixed time from its seed
# corpus. Any crash, leak, sanitizer report or broken property fails the run.
#
#   tests/fuzz/run.sh [target ...]
#   FUZZ_SECONDS=20     time per target
#   FUZZ_BUILD_DIR=...  where the targets, new inputs and crash files go
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
fuzz="$root/tests/fuzz"
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
cxx=${FUZZ_CXX:-clang++-14}

# target and the sources it reads, besides its own file
sources() {
  case $1 in
    change_words) echo command/change.cpp ;;
    dir_prefix)   echo command/text.cpp ;;
    dos_match)    echo dos/names/dos_match.cpp dos/names/short_names.cpp ;;
    short_names)  echo dos/names/short_names.cpp ;;
    dosattrib)    echo dos/host/stores/dosattrib.cpp ;;
    command_tail) echo runtime/dos/command_tail.cpp ;;
    format)       echo ;;
    quoted_name)  echo dos/names/quoted_name.cpp ;;
    *) echo "unknown fuzz target: $1" >&2; exit 2 ;;
  esac
}

targets=${*:-change_words dir_prefix dos_match short_names dosattrib command_tail format quoted_name}
mkdir -p "$out"
failed=""
for target in $targets; do
  srcs=""
  for s in $(sources "$target"); do srcs="$srcs $root/$s"; done
  echo "== $target: build"
  # The host limits: the 4096-byte path buffer stands for the host build.
  "$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$fuzz" -I"$root/command" -I"$root/dos" -I"$root/dos/host/base" -I"$root/dos/host/stores" -I"$root/dos/names" -I"$root/runtime" \
    -I"$root/config/host" -I"$root/runtime/host" -I"$root/runtime/dos" \
    -o "$out/$target" "$fuzz/${target}_fuzz.cpp" $srcs
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: fuzz for $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/$target-" \
      "$corpus" "$fuzz/corpus/$target" 2>"$out/$target.log"; then
    tail -n 60 "$out/$target.log"
    failed="$failed $target"
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$out/$target.log" || true
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz targets that failed:$failed (inputs in $out)"
  exit 1
fi
echo "every fuzz target ran clean"
