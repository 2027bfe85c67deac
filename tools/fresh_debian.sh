#!/usr/bin/env bash
# Runs one of the README's two commands the way a new machine would: as root,
# in a chroot of a minimal Debian 12 (debootstrap --variant=minbase bookworm)
# holding a fresh clone of the repository's committed main branch. CI runs
# the test command this way (.ci/run); run it by hand, as root, on a Debian
# machine.
#
#   bash tools/fresh_debian.sh test|play [--refresh-base] [--without-updates]
#
#   test               runs bash tools/test.sh in the root; exits with its code
#   play               runs bash tools/play.sh in the root under its own Xvfb,
#                      checks the window (title, background colour), sends
#                      Escape and expects exit code 0
#   --refresh-base     debootstraps the base again instead of using the cache
#   --without-updates  gives the root the point release alone: none of the
#                      release's update suites (bookworm-updates,
#                      bookworm-security), so it installs Debian 12 as a
#                      machine that never took an update has it (Chromium
#                      150 rather than the security suite's newer one)
#
# Exit codes: the command's own; 1 when the root could not be made; 75 when
# debootstrap failed every attempt (the mirror did not answer: not a failure
# of the tests).
#
# The root is built from this machine's Debian mirror, apt settings
# (Acquire::*, such as proxies), keyrings and /etc/resolv.conf, so it fetches
# packages the way this machine does. It shares this machine's cache of
# downloaded package files (/var/cache/apt/archives): they are linked into the
# root's own cache before the command, and what the root downloaded is linked
# back after it, so a package is downloaded once. The root's apt keeps its own
# cache and lock, so it never waits for apt on this machine or in another
# run's root; nothing installed here reaches the root.
# debootstrap runs once; its result is cached as
# build/fresh-debian/bookworm-minbase.tar and unpacked afresh for every run. The root lives in build/fresh-debian/root.*; it is removed at the
# end however the run ends (failure, Ctrl-C). Mounts (proc, sys, dev/pts,
# dev/shm) are made in a private mount namespace, and the command runs in a
# private PID namespace, so neither mounts nor processes outlive the run.
# Output is also written to build/fresh-debian/MODE.log; play leaves the
# game's screenshot in build/fresh-debian/play-window.png.
set -euo pipefail

SELF=$(realpath "${BASH_SOURCE[0]}")
ROOT=$(cd "$(dirname "$SELF")/.." && pwd)
WORK=$ROOT/build/fresh-debian
SUITE=bookworm
BASE=$WORK/$SUITE-minbase.tar
# Inside the root: where the clone goes and the system PATH of a root shell.
CLONE=/root/vorrindel
ROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# This machine's downloaded package files, shared with debootstrap and the root.
ARCHIVES=/var/cache/apt/archives
# debootstrap's attempts, and the pause before each further one, in seconds.
DEBOOTSTRAP_ATTEMPTS=3
DEBOOTSTRAP_PAUSE=20
# The packages that watch the game in the play check: they are the check's, not the game's.
WATCH_PACKAGES=(xvfb xauth xdotool imagemagick)
# The game as play.sh starts it (see tests/harness/facts.py).
WINDOW_TITLE=Vorrindel
BACKGROUND=227,220,194

say() { printf '[fresh-debian] %s\n' "$*"; }
die() {
  printf '[fresh-debian] ERROR: %s\n' "$*" >&2
  exit 1
}
usage() {
  sed -n '2,19p' "$SELF" >&2
  exit 2
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# Lines of /proc/self/mountinfo for mounts at or below $1.
mounts_below() {
  awk -v p="$1" '$5 == p || index($5, p "/") == 1' /proc/self/mountinfo
}

# Removes a directory tree that must have nothing mounted in it.
remove_tree() {
  [ -e "$1" ] || return 0
  if [ -n "$(mounts_below "$1")" ]; then
    printf '[fresh-debian] ERROR: not removing %s: something is still mounted in it:\n%s\n' \
      "$1" "$(mounts_below "$1")" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

# ===========================================================================
# On the host
# ===========================================================================
host_main() {
  local mode=$1 refresh=$2
  WITHOUT_UPDATES=$3
  [ "$(id -u)" -eq 0 ] || die "must run as root (debootstrap, mount and chroot need it)"
  [ -r /etc/debian_version ] || die "this machine is not Debian; its apt sources are what the root is built from"
  git -C "$ROOT" rev-parse -q --verify refs/heads/main >/dev/null || die "no branch main in $ROOT"
  for tool in unshare chroot mount flock tar git apt-config; do
    command -v "$tool" >/dev/null || die "$tool is missing on this machine"
  done

  # One run at a time: runs share the cached base and the leftovers check below.
  mkdir -p "$WORK"
  exec 9>"$WORK/lock"
  flock -n 9 || die "another tools/fresh_debian.sh holds $WORK/lock"
  # A run killed outright (SIGKILL) leaves its root behind; nothing can be
  # mounted in it any more, as the mounts lived in the run's namespace.
  local old
  for old in "$WORK"/root.* "$WORK"/debootstrap.*; do
    [ -d "$old" ] || continue
    say "removing the leftover $old of an earlier run"
    remove_tree "$old" || die "cannot remove $old"
  done

  local started
  started=$(now)
  RUN=""
  PARTIAL=""
  CHILD=""
  # The cleanup writes to the terminal even when it runs inside a command
  # whose output goes to the log.
  exec 6>&1 7>&2
  trap host_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP

  if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap on this machine (apt-get install debootstrap)"
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap; then
      { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap; } ||
        die "apt-get install debootstrap failed"
    fi
  fi

  # The mirror, its keyring and any proxy, as this machine's apt uses them.
  # shellcheck source=tools/apt_sources.sh
  . "$ROOT/tools/apt_sources.sh"
  local mirror="" keyring=""
  read -r mirror keyring < <(find_mirror "$SUITE" | head -1) || true
  [ -n "$mirror" ] || die "no Debian mirror for '$SUITE' in /etc/apt/sources.list or /etc/apt/sources.list.d/"
  local HTTP_PROXY="" HTTPS_PROXY=""
  eval "$(apt-config shell HTTP_PROXY Acquire::http::Proxy HTTPS_PROXY Acquire::https::Proxy)"
  # debootstrap downloads with wget, which reads these.
  if [ -n "$HTTP_PROXY" ] && [ "$HTTP_PROXY" != DIRECT ]; then export http_proxy=$HTTP_PROXY; fi
  if [ -n "$HTTPS_PROXY" ] && [ "$HTTPS_PROXY" != DIRECT ]; then export https_proxy=$HTTPS_PROXY; fi

  # 1. The base: debootstrap once, then the cached tarball.
  if [ "$refresh" = 1 ] || [ ! -f "$BASE" ]; then
    local t0 dir
    t0=$(now)
    dir=$(mktemp -d "$WORK/debootstrap.XXXXXX")
    PARTIAL=$dir
    say "debootstrap --variant=minbase $SUITE from this machine's mirror (log: $WORK/debootstrap.log)"
    local kopt=()
    [ -n "$keyring" ] && [ -f "$keyring" ] && kopt=(--keyring="$keyring")
    mkdir -p "$ARCHIVES/partial"
    local attempt
    for attempt in $(seq "$DEBOOTSTRAP_ATTEMPTS"); do
      remove_tree "$dir/root" || die "cannot remove $dir/root"
      # In private namespaces, so that the proc and sys it mounts in the target
      # and the processes it starts go away with it even when it is interrupted.
      if in_namespaces debootstrap --variant=minbase --cache-dir="$ARCHIVES" "${kopt[@]}" "$SUITE" "$dir/root" \
        "$mirror" >"$WORK/debootstrap.log" 2>&1; then
        break
      fi
      tail -n 20 "$WORK/debootstrap.log" >&2
      if [ "$attempt" -eq "$DEBOOTSTRAP_ATTEMPTS" ]; then
        printf '[fresh-debian] ERROR: debootstrap failed %d times (log: %s): the mirror %s did not answer or a download broke; no test ran, so this is not a test failure\n' \
          "$attempt" "$WORK/debootstrap.log" "$mirror" >&2
        exit 75
      fi
      say "debootstrap failed (attempt $attempt of $DEBOOTSTRAP_ATTEMPTS); trying again in $DEBOOTSTRAP_PAUSE s"
      sleep "$DEBOOTSTRAP_PAUSE"
    done
    say "caching the base as $BASE"
    tar --numeric-owner -C "$dir/root" -cf "$BASE.partial" . || die "cannot write $BASE.partial"
    mv "$BASE.partial" "$BASE"
    remove_tree "$dir" || die "cannot remove $dir"
    PARTIAL=""
    say "base ready in $(since "$t0") s (debootstrap)"
  fi

  # 2. A fresh root from the base.
  local t0
  t0=$(now)
  RUN=$(mktemp -d "$WORK/root.XXXXXX")
  chmod 755 "$RUN"
  tar --numeric-owner -C "$RUN" -xpf "$BASE" || die "cannot unpack $BASE into $RUN"
  say "root unpacked from $(basename "$BASE") in $(since "$t0") s: $RUN"

  # 3. This machine's apt configuration for the mirror, and its name servers.
  carry_apt_config "$RUN"
  rm -f "$RUN/etc/resolv.conf"
  cp -L /etc/resolv.conf "$RUN/etc/resolv.conf" || die "cannot copy /etc/resolv.conf into the root"

  # 4. A fresh clone of the committed main branch.
  git clone -q --no-hardlinks --branch main --single-branch "$ROOT" "$RUN$CLONE" ||
    die "git clone of $ROOT (branch main) into the root failed"
  say "cloned main at $(git -C "$RUN$CLONE" log -1 --format='%h %s')"
  # The script itself runs in the root too, for the play check.
  cp "$SELF" "$RUN/root/fresh_debian.sh"

  # This machine's downloaded package files, for the root's apt.
  share_archives "$ARCHIVES" "$RUN$ARCHIVES" "this machine's package cache into the root"

  # 5. The command, in its own mount and PID namespaces.
  local command_started rc=0
  command_started=$(now)
  say "running the README's $mode command in the root (log: $WORK/$mode.log)"
  # The log's tee ignores Ctrl-C, so that it takes everything down to the end.
  exec 8> >(trap '' INT && exec tee "$WORK/$mode.log")
  local tee_pid=$!
  in_namespaces bash "$SELF" --in-namespace "$RUN" "$mode" >&8 2>&1 || rc=$?
  exec 8>&-
  wait "$tee_pid" 2>/dev/null || true
  local took
  took=$(since "$command_started")
  [ "$mode" = play ] && [ -f "$RUN/root/play-window.png" ] && cp "$RUN/root/play-window.png" "$WORK/play-window.png"
  share_archives "$RUN$ARCHIVES" "$ARCHIVES" "the root's new downloads into this machine's package cache"

  if [ "$rc" -eq 0 ]; then
    say "PASSED: bash tools/$mode.sh on a fresh $SUITE minbase root, in $took s (whole run $(since "$started") s)"
  else
    say "FAILED: bash tools/$mode.sh on a fresh $SUITE minbase root: exit $rc after $took s (log: $WORK/$mode.log)"
  fi
  exit "$rc"
}

# share_archives FROM TO WHAT: puts the package files of FROM that TO lacks
# into TO: as hard links, which cost no space, or as copies where the two are
# on different file systems.
share_archives() {
  local from=$1 to=$2 what=$3 file files=()
  mkdir -p "$to/partial"
  for file in "$from"/*.deb; do
    [ -f "$file" ] && [ ! -e "$to/${file##*/}" ] && files+=("$file")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  if cp -l -n -t "$to" "${files[@]}" 2>/dev/null || cp -n -t "$to" "${files[@]}"; then
    say "shared ${#files[@]} package files: $what"
  else
    say "warning: could not share the package files: $what"
  fi
}

# Runs a command in its own mount and PID namespaces and waits for it. It
# runs in the background, so that Ctrl-C or a TERM reaches this script's trap
# at once, which ends the namespace with everything in it (--kill-child).
in_namespaces() {
  unshare --mount --pid --fork --kill-child --propagation private "$@" &
  CHILD=$!
  local rc=0
  wait "$CHILD" || rc=$?
  CHILD=""
  return "$rc"
}

host_cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  exec 1>&6 2>&7
  if [ -n "$CHILD" ]; then
    say "interrupted: ending the namespace of process $CHILD"
    kill -KILL "$CHILD" 2>/dev/null || true
    wait "$CHILD" 2>/dev/null || true
  fi
  rm -f "$BASE.partial"
  local dir
  for dir in "$PARTIAL" "$RUN"; do
    [ -n "$dir" ] || continue
    stop_processes_in "$dir"
    say "removing $dir"
    remove_tree "$dir" || rc=1
  done
  exit "$rc"
}

# Ends the processes this run started in the root at $1 (or below it) that
# are still there; the PID namespace normally took them all already.
stop_processes_in() {
  local p pids=()
  for p in /proc/[0-9]*; do
    case $(readlink "$p/root" 2>/dev/null) in
      "$1" | "$1"/*) pids+=("${p#/proc/}") ;;
    esac
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  say "stopping ${#pids[@]} processes left in $1: ${pids[*]}"
  kill -KILL "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "${pids[@]}" 2>/dev/null || return 0
    sleep 0.1
  done
}

# Copies the release's source entries, the keyrings they name and the apt
# settings of this machine that shape downloads (Acquire::*: proxies, date
# checks, ...) into the root at $1.
carry_apt_config() {
  local r=$1 list stanzas f key
  list=$(release_sources_list "$SUITE")
  stanzas=$(release_sources_deb822 "$SUITE")
  if [ "$WITHOUT_UPDATES" = 1 ]; then
    list=$(point_release_only "$list")
    stanzas=$(point_release_only "$stanzas")
    say "apt sources: the point release $SUITE alone, without its update suites"
  fi
  [ -n "$list$stanzas" ] || die "no apt source entries for $SUITE on this machine"
  printf '%s\n' "$list" >"$r/etc/apt/sources.list"
  if [ -n "$stanzas" ]; then
    printf '%s\n' "$stanzas" >"$r/etc/apt/sources.list.d/debian.sources"
  fi
  while read -r key; do
    [ -n "$key" ] || continue
    [ -f "$key" ] || die "the apt sources name the keyring $key, which does not exist"
    if ! cmp -s "$key" "$r$key"; then
      install -D -m 644 "$key" "$r$key"
      say "keyring $key carried over"
    fi
  done < <({
    grep -oE 'signed-by=[^] ]+' <<<"$list" | cut -d= -f2-
    grep -iE '^[[:space:]]*signed-by:[[:space:]]*/' <<<"$stanzas" | awk '{ print $2 }'
  } | sort -u)
  for f in /etc/apt/apt.conf /etc/apt/apt.conf.d/*; do
    [ -f "$f" ] || continue
    # The machine's own settings for downloads: files that set Acquire options
    # (comments aside) and that no package installed (a package's file
    # configures that package, which the root does not have).
    dpkg-query -S "$f" >/dev/null 2>&1 && continue
    if sed -e 's://.*$::' -e 's:#.*$::' "$f" | grep -qi 'acquire'; then
      if [ "$f" = /etc/apt/apt.conf ]; then
        cp "$f" "$r/etc/apt/apt.conf"
      else
        cp "$f" "$r/etc/apt/apt.conf.d/"
      fi
      say "apt settings $f carried over"
    fi
  done
}

# point_release_only TEXT: the apt source entries in TEXT (one-line entries, or deb822 stanzas
# separated by empty lines) with only the suite $SUITE itself: a one-line entry of another suite
# is left out, a stanza keeps $SUITE alone in its Suites: field, or is left out without it.
point_release_only() {
  awk -v want="$SUITE" '
    function flush() {
      if (text != "" && keep) printf "%s\n", text
      text = ""; keep = 0
    }
    $1 == "deb" || $1 == "deb-src" {
      line = $0; sub(/\[[^]]*\]/, "", line); split(line, w, /[ \t]+/)
      j = (w[1] == "") ? 2 : 1
      if (w[j + 2] == want) print
      next
    }
    /^[ \t]*$/ { flush(); next }
    tolower($1) == "suites:" {
      keep = 0
      for (i = 2; i <= NF; i++) if ($i == want) keep = 1
      text = text $1 " " want "\n"
      next
    }
    { text = text $0 "\n" }
    END { flush() }' <<<"$1"
}

# ===========================================================================
# In the run's private mount and PID namespaces (still the host's files)
# ===========================================================================
namespace_main() {
  local r=$1 mode=$2
  case $r in
    "$WORK"/root.*) ;;
    *) die "--in-namespace is for a root under $WORK" ;;
  esac
  mount -t proc proc "$r/proc"
  mount -t sysfs -o ro sysfs "$r/sys"
  mkdir -p "$r/dev/pts" "$r/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$r/dev/pts"
  ln -sf pts/ptmx "$r/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$r/dev/shm"
  # The namespace drops these mounts when it ends anyway; undo them in order.
  NS_ROOT=$r
  trap 'umount "$NS_ROOT/dev/shm" "$NS_ROOT/dev/pts" "$NS_ROOT/sys" "$NS_ROOT/proc" 2>/dev/null || true' EXIT

  # A root login's environment, nothing of this one's but CI, which makes a
  # missing test tool a configure error rather than a skipped test.
  local env=(env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash PATH="$ROOT_PATH" TERM="${TERM:-dumb}"
    CI="${CI:-}")
  case $mode in
    test) chroot "$r" "${env[@]}" bash -c "cd $CLONE && exec bash tools/test.sh" ;;
    play) chroot "$r" "${env[@]}" bash /root/fresh_debian.sh --in-root-play ;;
  esac
}

# ===========================================================================
# In the root: play.sh under a private Xvfb, watched and ended with Escape
# ===========================================================================
root_play() {
  cd "$CLONE"
  # Globals, as the exit trap runs after this function has returned.
  tmp=$(mktemp -d)
  xvfb=""
  play=""
  trap '[ -n "$play" ] && kill "$play" 2>/dev/null; [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT

  # The check's own tools, which watch the game: play.sh installs only what the
  # game needs, and a player has an X display already.
  say "installing the play check's own tools: ${WATCH_PACKAGES[*]}"
  apt-get update -q >/tmp/watch-install.log 2>&1 &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${WATCH_PACKAGES[@]}" \
      >>/tmp/watch-install.log 2>&1 ||
    { tail -n 20 /tmp/watch-install.log >&2; die "apt-get install ${WATCH_PACKAGES[*]} failed in the root"; }

  . "$CLONE/tools/xvfb.sh"
  start_xvfb "$tmp" 1280x800x24 || die "Xvfb did not start"
  xvfb=$XVFB_PID
  say "Xvfb on $DISPLAY; starting bash tools/play.sh (its set-up, the build, then the game)"

  local t0
  t0=$(now)
  bash tools/play.sh &
  play=$!

  # The build comes first; the window appears when the game starts.
  local wid=""
  for _ in $(seq 1200); do
    wid=$(xdotool search --onlyvisible --name "^$WINDOW_TITLE\$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    kill -0 "$play" 2>/dev/null || { wait "$play" || die "play.sh exited with code $? before its window appeared"; die "play.sh exited with code 0 before its window appeared"; }
    sleep 0.5
  done
  [ -n "$wid" ] || die "no window named '$WINDOW_TITLE' within 600 s of starting play.sh"
  say "window '$WINDOW_TITLE' ($wid) up $(since "$t0") s after play.sh started: $(xdotool getwindowgeometry "$wid" | grep -o 'Geometry: .*')"

  # The most common colour of the window must be the background; the first
  # frames may not be drawn yet.
  local top=""
  for _ in $(seq 40); do
    import -window "$wid" -depth 8 "ppm:$tmp/shot.ppm" 2>/dev/null || true
    if [ -s "$tmp/shot.ppm" ]; then
      top=$(convert "$tmp/shot.ppm" -format %c histogram:info:- | sort -rn | head -1)
      [[ $top == *"($BACKGROUND)"* ]] && break
    fi
    sleep 0.25
  done
  [ -s "$tmp/shot.ppm" ] && convert "$tmp/shot.ppm" /root/play-window.png
  [[ $top == *"($BACKGROUND)"* ]] || die "the window's most common colour is not the background ($BACKGROUND): ${top:-no screenshot}"
  say "first frame drawn $(since "$t0") s after play.sh started (its set-up and build included)"
  say "screenshot: background ($BACKGROUND) on $(awk -F: '{ gsub(/ /, "", $1); print $1 }' <<<"$top") of $(($(xdotool getwindowgeometry "$wid" | grep -oE '[0-9]+x[0-9]+' | tr x '*'))) pixels"

  say "sending Escape"
  xdotool windowfocus --sync "$wid"
  xdotool key Escape
  for _ in $(seq 100); do
    kill -0 "$play" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$play" 2>/dev/null && die "the game still runs 20 s after Escape"
  local rc=0
  wait "$play" || rc=$?
  play=""
  [ "$rc" -eq 0 ] || die "the game exited with code $rc after Escape, not 0"
  say "the game exited with code 0 after Escape"
}

# test and play are for people; --in-namespace and --in-root-play are this
# script's own later steps, in the run's namespaces and in the root.
case ${1:-} in
  test | play)
    mode=$1 refresh=0 without_updates=0
    shift
    for option in "$@"; do
      case $option in
        --refresh-base) refresh=1 ;;
        --without-updates) without_updates=1 ;;
        *) usage ;;
      esac
    done
    host_main "$mode" "$refresh" "$without_updates"
    ;;
  --in-namespace) namespace_main "$2" "$3" ;;
  --in-root-play) root_play ;;
  *) usage ;;
esac
