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
# Each build is configured, built and tested as its preset in CMakePresets.json says
# (cmake --preset, cmake --build --preset, ctest --preset); then pytest runs the Python tests
# of the release, web and Windows builds on that build folder. Every stage runs even when an
# earlier one failed; the exit code is non-zero if any stage failed.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# cmake, ctest and pytest read the presets and the tests from the repository root.
cd "$ROOT" || exit 1
JOBS=$(nproc 2>/dev/null || echo 2)

say() { printf '\n[test] %s\n' "$*"; }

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

# junit_counts FILE: "TESTS FAILED SKIPPED" over the test suites of a JUnit file, ctest's or
# pytest's; pytest's errors (a fixture that failed) count as failures. "0 0 0" when the
# file is missing or cut short.
junit_counts() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET

totals = [0, 0, 0]
try:
    for suite in ET.parse(sys.argv[1]).getroot().iter("testsuite"):
        count = [int(suite.get(name, 0)) for name in ("tests", "failures", "errors", "skipped")]
        totals = [totals[0] + count[0], totals[1] + count[1] + count[2], totals[2] + count[3]]
except (OSError, ET.ParseError, ValueError):
    totals = [0, 0, 0]
print(*totals)
PY
}

# record NAME DIR STATUS DETAIL
record() {
  stage_lines+=("$(printf '%-9s %-16s %-6s %s' "$1" "${2#"$ROOT"/}" "$3" "$4")")
  if [ "$3" != ok ] && [ "$3" != skip ]; then
    any_failed=1
  fi
}

# tally TOOL EXIT JUNIT SUMMARY: adds one test run's counts to the totals and its summary to
# the stage's line (stage_detail, stage_failed); a run that failed without a failed test in
# its JUnit file (a crash, a bad option) counts as one failure.
tally() {
  local tool=$1 rc=$2 junit=$3 summary=$4 tests failed skipped passed
  read -r tests failed skipped < <(junit_counts "$junit")
  passed=$((tests - failed - skipped))
  [ "$passed" -ge 0 ] || passed=0
  total_pass=$((total_pass + passed))
  total_fail=$((total_fail + failed))
  total_skip=$((total_skip + skipped))
  if [ "$rc" -ne 0 ]; then
    [ "$failed" -gt 0 ] || total_fail=$((total_fail + 1))
    stage_failed=1
    summary="$summary ($tool exit $rc)"
  fi
  stage_detail+="${stage_detail:+; }$tool: $summary"
}

# run_ctest NAME PRESET DIR: the build's CTest tests, as its test preset picks them.
run_ctest() {
  local name=$1 preset=$2 junit=$3/ctest-junit.xml log=$3/ctest.log
  say "stage $name: ctest --preset $preset"
  rm -f "$junit"
  ctest --preset "$preset" -j "$JOBS" --output-junit "$junit" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]} summary
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  tally ctest "$rc" "$junit" "${summary:-no tests with these labels}"
}

# run_pytest NAME DIR [PYTEST ARGS...]: the Python tests of the platform built in DIR.
run_pytest() {
  local name=$1 dir=$2 junit=$2/pytest-junit.xml log=$2/pytest.log
  shift 2
  say "stage $name: pytest --build ${dir#"$ROOT"/}${*:+ $*}"
  rm -f "$junit"
  /usr/bin/python3 -m pytest --build="$dir" --junitxml "$junit" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]} summary
  # pytest's last line: "==== 3 passed, 1 skipped in 2.31s ====".
  summary=$(sed -nE 's/^=+ (.* in [0-9.]+s.*) =+$/\1/p' "$log" | tail -n 1)
  tally pytest "$rc" "$junit" "${summary:-no summary (log: $log)}"
}

# run_stage NAME PRESET DIR [pytest PYTEST ARGS...]: configures and builds the preset's
# build in DIR (the preset's own folder), runs its CTest tests and, when "pytest" follows,
# its Python tests. Both run even when the first failed.
run_stage() {
  local name=$1 preset=$2 dir=$3 log=$3/test-sh-build.log
  shift 3
  mkdir -p "$dir"

  say "stage $name: configuring $dir (cmake --preset $preset)"
  if ! cmake --preset "$preset" >"$log" 2>&1; then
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
  if ! cmake --build --preset "$preset" -j "$JOBS" >>"$log" 2>&1; then
    grep -E -A3 'error|Error [0-9]' "$log" | head -n 60
    tail -n 15 "$log"
    record "$name" "$dir" FAILED "build failed (log: $log)"
    total_fail=$((total_fail + 1))
    return
  fi

  stage_detail="" stage_failed=0
  run_ctest "$name" "$preset" "$dir"
  if [ "${1:-}" = pytest ]; then
    shift
    run_pytest "$name" "$dir" "$@"
  fi
  if [ "$stage_failed" -eq 0 ]; then
    record "$name" "$dir" ok "$stage_detail"
  else
    record "$name" "$dir" FAILED "$stage_detail"
  fi
}

# xdist spreads the desktop's and Wine's tests over the cores; the page's run one at a
# time, since every headless Chromium keeps a render thread spinning per core.
run_stage release release "$ROOT/build" pytest -n "$JOBS"
run_stage sanitize asan "$ROOT/build/asan"
run_stage web web "$ROOT/build/web" pytest
run_stage windows windows "$ROOT/build/windows" pytest -n "$JOBS"
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  run_stage fuzz fuzz "$ROOT/build/fuzz"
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
