#!/usr/bin/env bash
# Fuzzes the curve for SECONDS seconds.
#   tests/fuzz/run-fuzz.sh SECONDS            builds build/fuzz with clang if needed, then runs
#                                             curve_fuzz (in memory: loader, evaluation, growth)
#   tests/fuzz/run-fuzz.sh SECONDS FUZZER     runs an already built fuzzer (curve_fuzz, or
#                                             curve_file_fuzz for the file-reading path)
# The seed corpus is copied next to the fuzzer (corpus-NAME/, kept between runs); findings land
# in findings/ there. Extra arguments after FUZZER go to libFuzzer (-fork=N, -runs=N, ...).
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 SECONDS [FUZZER [libFuzzer options...]]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [[ $# -ge 2 ]]; then
  fuzzer=$(realpath "$2")
  shift 2
else
  shift 1
  build=$repo/build/fuzz
  if [[ ! -f $build/CMakeCache.txt ]]; then
    CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DVORRINDEL_FUZZ=ON -DVORRINDEL_E2E=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$repo/build/deps/prefix"
  fi
  cmake --build "$build" --target curve_fuzz -j
  fuzzer=$build/tests/fuzz/curve_fuzz
fi

work=$(dirname "$fuzzer")
corpus=corpus-$(basename "$fuzzer")
mkdir -p "$work/$corpus" "$work/findings"
cp -n "$here"/corpus/* "$work/$corpus/" 2>/dev/null || true

cd "$work"
exec "$fuzzer" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=findings/ -print_final_stats=1 "$@"
