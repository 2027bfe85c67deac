#!/usr/bin/env bash
# Builds Vorrindel five ways, runs its tests and packs the release archives:
#   1. release build (build/)          every test except the fuzz ones
#   2. sanitizer build (build/asan)    unit tests under ASan + UBSan + LSan
#   3. web build (build/web)           the unit tests as WebAssembly under node,
#                                      and the page in headless Chromium
#   4. Windows build (build/windows)   cross-built with MinGW-w64: the unit tests
#                                      and the game's window tests under Wine
#   5. fuzz build (build/fuzz)         libFuzzer targets, when clang++ is there
#   6. release archives (dist/)        tools/release.sh packs every platform's archive
#   7. reproducible archives           the archives built again in build/reproduce/, under
#                                      another umask, zone, locale and user: the same bytes
# Every stage runs even when an earlier one failed; the exit code is non-zero
# if any stage failed.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
. "$ROOT/tools/build_folders.sh"
JOBS=$(nproc 2>/dev/null || echo 2)
# Default time limit for a test that sets none of its own.
TEST_TIMEOUT=900

say() { printf '\n[test] %s\n' "$*"; }

. "$ROOT/tools/web_env.sh"

say "setting up dependencies"
if ! bash "$ROOT/tools/setup.sh" all; then
  say "FAILED: tools/setup.sh could not install or build the dependencies"
  exit 1
fi

# Stop at the first sanitizer report and show where it came from.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-print_suppressions=0}

stage_lines=()
total_pass=0
total_fail=0
total_skip=0
any_failed=0

# Reads one count attribute from ctest's JUnit file.
junit_count() {
  grep -m1 -oE "$1=\"[0-9]+\"" "$2" | grep -oE '[0-9]+' || echo 0
}

# record NAME DIR STATUS DETAIL
record() {
  stage_lines+=("$(printf '%-9s %-16s %-6s %s' "$1" "${2#"$ROOT"/}" "$3" "$4")")
  if [ "$3" != ok ] && [ "$3" != skip ]; then
    any_failed=1
  fi
}

# run_stage NAME DIR "CTEST LABEL ARGS" CMAKE ARGS...
# The configure command is cmake, or what STAGE_CONFIGURE names (emcmake cmake for the web).
run_stage() {
  local name=$1 dir=$2 labels=$3
  shift 3
  local configure=(cmake)
  [ -z "${STAGE_CONFIGURE:-}" ] || read -r -a configure <<<"$STAGE_CONFIGURE"
  local log=$dir/test-sh-build.log junit=$dir/ctest-junit.xml
  mkdir -p "$dir"

  say "stage $name: configuring $dir"
  if ! "${configure[@]}" -S "$ROOT" -B "$dir" "$@" >"$log" 2>&1; then
    if grep -q 'CMake Error' "$log"; then
      sed -n '/CMake Error/,$p' "$log" | head -n 40
    else
      tail -n 40 "$log"
    fi
    record "$name" "$dir" FAILED "configure failed (log: $log)"
    total_fail=$((total_fail + 1))
    return
  fi
  say "stage $name: building with $JOBS jobs (log: $log)"
  if ! cmake --build "$dir" -j "$JOBS" >>"$log" 2>&1; then
    grep -E -A3 'error|Error [0-9]' "$log" | head -n 60
    tail -n 15 "$log"
    record "$name" "$dir" FAILED "build failed (log: $log)"
    total_fail=$((total_fail + 1))
    return
  fi

  say "stage $name: ctest $labels"
  rm -f "$junit"
  # shellcheck disable=SC2086
  (cd "$dir" && ctest --output-on-failure --no-tests=ignore -j "$JOBS" --timeout "$TEST_TIMEOUT" \
    $labels --output-junit "$junit") 2>&1 | tee "$dir/ctest.log"
  local rc=${PIPESTATUS[0]}

  local tests=0 failures=0 skipped=0
  if [ -f "$junit" ]; then
    tests=$(junit_count tests "$junit")
    failures=$(junit_count failures "$junit")
    skipped=$(junit_count skipped "$junit")
  fi
  local passed=$((tests - failures - skipped))
  total_pass=$((total_pass + passed))
  total_fail=$((total_fail + failures))
  total_skip=$((total_skip + skipped))

  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$dir/ctest.log" | tail -n 1)
  [ -n "$summary" ] || summary="no tests with these labels"
  if [ "$rc" -eq 0 ]; then
    record "$name" "$dir" ok "$summary"
  else
    [ "$failures" -gt 0 ] || total_fail=$((total_fail + 1))
    record "$name" "$dir" FAILED "$summary (ctest exit $rc)"
  fi
}

run_stage release "$DESKTOP_BUILD" "-LE fuzz" "${DESKTOP_CMAKE_ARGS[@]}"
run_stage sanitize "$ROOT/build/asan" "-L unit" "${DESKTOP_CMAKE_ARGS[@]}" -DVORRINDEL_SANITIZE=ON
STAGE_CONFIGURE="emcmake cmake" run_stage web "$WEB_BUILD" "" "${WEB_CMAKE_ARGS[@]}"
run_stage windows "$WINDOWS_BUILD" "" "${WINDOWS_CMAKE_ARGS[@]}"
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  run_stage fuzz "$ROOT/build/fuzz" "-L fuzz" "${DESKTOP_CMAKE_ARGS[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORRINDEL_FUZZ=ON
else
  record fuzz "$ROOT/build/fuzz" skip "clang++ not installed"
fi

# 6. The release archives, packed from the builds above, with their checksums.
say "release archives: bash tools/release.sh"
if bash "$ROOT/tools/release.sh" && (cd "$ROOT/dist" && sha256sum --quiet -c SHA256SUMS); then
  record archives "$ROOT/dist" ok "$(($(wc -l <"$ROOT/dist/SHA256SUMS"))) archives, SHA256SUMS checked"
  total_pass=$((total_pass + 1))
else
  record archives "$ROOT/dist" FAILED "tools/release.sh failed"
  total_fail=$((total_fail + 1))
fi

# 7. The same archives from other build folders (tools/reproduce.sh without --same-tree checks
# two fresh clones, each building its own libraries, which takes several minutes more).
say "reproducible archives: bash tools/reproduce.sh --same-tree"
if bash "$ROOT/tools/reproduce.sh" --same-tree; then
  record reproduce "$ROOT/build/reproduce" ok "the archives are the same bytes from other build folders"
  total_pass=$((total_pass + 1))
else
  record reproduce "$ROOT/build/reproduce" FAILED "the archives differ (report: build/reproduce/diffoscope.txt)"
  total_fail=$((total_fail + 1))
fi

printf '\n==================== test summary ====================\n'
for line in "${stage_lines[@]}"; do
  printf '%s\n' "$line"
done
if [ "$any_failed" -eq 0 ]; then
  printf 'all stages passed\n'
else
  printf 'SOME STAGES FAILED\n'
fi
printf 'total: %d passed, %d failed, %d skipped\n' "$total_pass" "$total_fail" "$total_skip"
exit "$any_failed"
