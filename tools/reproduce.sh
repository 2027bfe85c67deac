#!/usr/bin/env bash
# Checks that anyone can rebuild the release archives bit for bit: builds the release
# (tools/release.sh) twice and compares the four archives and SHA256SUMS byte for byte. On a
# difference, Debian's diffoscope shows where, and the exit code is 1.
#
#   bash tools/reproduce.sh [COMMIT]   two fresh clones of COMMIT (default HEAD; changes not
#                                      committed are in neither) in temporary folders of
#                                      different names, each building its own libraries
#                                      from the downloaded Debian source packages, the only
#                                      thing they share; both are removed afterwards
#   bash tools/reproduce.sh --same-tree  the cheaper check the test command runs: this tree,
#                                      built once in the test build folders and once in
#                                      build/reproduce/, on the libraries already built
#
# The two builds differ in everything a build can see that must not reach the archives:
# their folders, when they run (one after the other), the umask (022, then 002), the time
# zone (UTC, then UTC+13:45), the locale (C, then C.UTF-8) and the user name (USER and
# LOGNAME). diffoscope's full report is kept in build/reproduce/diffoscope.txt.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
REPORTS=$ROOT/build/reproduce

say() { printf '[reproduce] %s\n' "$*"; }
die() {
  printf '[reproduce] ERROR: %s\n' "$*" >&2
  exit 2
}
usage() {
  sed -n '/^#   bash tools\/reproduce.sh \[COMMIT\]/,/^#$/p' "${BASH_SOURCE[0]}" | sed '$d' >&2
  exit 2
}

# under N COMMAND...: runs COMMAND under the conditions of build N (1 or 2).
under() {
  local n=$1
  shift
  if [ "$n" = 1 ]; then
    (umask 022 && env TZ=UTC LC_ALL=C LANG=C USER=vorrindel-one LOGNAME=vorrindel-one "$@")
  else
    # A zone given by its offset alone needs no time zone data on the machine.
    (umask 002 && env TZ=XYZ-13:45 LC_ALL=C.UTF-8 LANG=C.UTF-8 USER=builder-two LOGNAME=builder-two "$@")
  fi
}

# build N LOG COMMAND...: runs one release build under its conditions, its output in LOG.
build() {
  local n=$1 log=$2 start=$SECONDS
  shift 2
  say "build $n: $* (log: $log)"
  if ! under "$n" "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    die "build $n failed (log: $log)"
  fi
  say "build $n took $((SECONDS - start)) s"
}

# compare DIR1 DIR2: whether the two folders hold the same four archives and SHA256SUMS,
# byte for byte.
compare() {
  local one=$1 two=$2 same=1 file
  local -a names
  mapfile -t names < <({ ls "$one"; ls "$two"; } | sort -u)
  for file in "$one/SHA256SUMS" "$two/SHA256SUMS"; do
    if [ "$(wc -l <"$file" 2>/dev/null || echo 0)" -ne 4 ]; then
      say "$file does not list four archives"
      same=0
    fi
  done
  rm -f "$REPORTS/diffoscope.txt"
  for file in "${names[@]}"; do
    if [ ! -f "$one/$file" ] || [ ! -f "$two/$file" ]; then
      say "$(printf '%-40s only in build %s' "$file" "$([ -f "$one/$file" ] && echo 1 || echo 2)")"
      same=0
    elif cmp -s "$one/$file" "$two/$file"; then
      say "$(printf '%-40s the same   sha256 %s' "$file" "$(sha256sum "$one/$file" | cut -c1-16)")"
    else
      say "$(printf '%-40s DIFFERS' "$file")"
      same=0
      [ "$file" = SHA256SUMS ] && continue
      {
        printf '\n'
        if command -v diffoscope >/dev/null; then
          diffoscope --text - "$one/$file" "$two/$file" || true
        else
          echo "(diffoscope is missing: bash tools/setup.sh installs it) the first differing bytes:"
          cmp -l "$one/$file" "$two/$file" | head -n 20 || true
        fi
      } >>"$REPORTS/diffoscope.txt" 2>&1
    fi
  done
  if [ "$same" -eq 0 ] && [ -s "$REPORTS/diffoscope.txt" ]; then
    say "where they differ (the first 150 lines of $REPORTS/diffoscope.txt):"
    head -n 150 "$REPORTS/diffoscope.txt"
  fi
  [ "$same" -eq 1 ]
}

mode=clones
commit=HEAD
case ${1:-} in
  --same-tree) mode="same-tree" ;;
  -h | --help | -*) usage ;;
  "") ;;
  *) commit=$1 ;;
esac
[ $# -le 1 ] || usage
mkdir -p "$REPORTS"
start=$SECONDS

if [ "$mode" = same-tree ]; then
  # This tree twice: in the folders the tests build in, and in build/reproduce/.
  build 1 "$REPORTS/build-1.log" bash "$ROOT/tools/release.sh"
  build 2 "$REPORTS/build-2.log" bash "$ROOT/tools/release.sh" --build "$REPORTS/build" --dist "$REPORTS/dist"
  if compare "$ROOT/dist" "$REPORTS/dist"; then
    say "the archives are the same bytes from both build folders ($((SECONDS - start)) s)"
    exit 0
  fi
  say "FAILED: the archives differ between the two build folders"
  exit 1
fi

command -v git >/dev/null || die "git is missing"
sha=$(git -C "$ROOT" rev-parse --verify --quiet "$commit^{commit}") || die "no commit $commit in $ROOT"
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
  say "note: this tree has changes that are not committed; the builds are of commit $sha alone"
fi
# Removed whatever happens; the logs and the report are kept in build/reproduce/.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vorrindel-reproduce.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Two folders of different names and depths.
clones=("$tmp/one/vorrindel" "$tmp/the-second-build/src/vorrindel")
sources=$ROOT/build/deps/src
for n in 1 2; do
  clone=${clones[n - 1]}
  mkdir -p "$(dirname "$clone")"
  under "$n" git clone --quiet --no-hardlinks "$ROOT" "$clone"
  under "$n" git -C "$clone" checkout --quiet --detach "$sha"
  # The downloaded Debian source packages, from this tree or from the first build.
  [ -n "$(ls "$sources"/*.orig.tar.* 2>/dev/null)" ] || sources=${clones[0]}/build/deps/src
  if [ -n "$(ls "$sources"/*.orig.tar.* 2>/dev/null)" ]; then
    mkdir -p "$clone/build/deps/src"
    cp "$sources"/*.orig.tar.* "$sources"/*.dsc "$sources"/*.debian.tar.* "$clone/build/deps/src/"
  fi
  build "$n" "$REPORTS/clone-$n.log" bash "$clone/tools/release.sh"
done
if compare "${clones[0]}/dist" "${clones[1]}/dist"; then
  say "commit $sha: the archives are the same bytes from both clones ($((SECONDS - start)) s)"
  exit 0
fi
say "FAILED: commit $sha: the archives differ between the two clones"
exit 1
