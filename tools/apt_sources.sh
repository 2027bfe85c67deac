# shellcheck shell=bash
# Reads this machine's apt sources for the Debian release itself. Sourced by
# tools/setup.sh and tools/fresh_debian.sh; it defines functions and runs
# nothing. Both source formats are read: one-line entries in
# /etc/apt/sources.list and /etc/apt/sources.list.d/*.list, and deb822 stanzas
# in /etc/apt/sources.list.d/*.sources. An entry belongs to the release when
# its URI names "debian" and one of its suites is the codename (find_mirror) or
# the codename or codename-something (release_sources_*: bookworm-updates,
# bookworm-security, ...). Third-party entries are never picked.
# APT_ETC, /etc/apt unless set, is where the sources are read.
APT_ETC=${APT_ETC:-/etc/apt}

# one_line_entries CODENAME MODE: the enabled one-line entries (deb [options] URI suite
# components...) of the Debian release, file by file in apt's reading order. MODE mirror prints
# "URI KEYRING" of the first entry of suite CODENAME in each file (KEYRING is its signed-by file
# or empty); MODE release prints every entry of suite CODENAME or CODENAME-*, as written.
one_line_entries() {
  local codename=$1 mode=$2 f
  for f in "$APT_ETC"/sources.list "$APT_ETC"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v want="$codename" -v mode="$mode" '
      $1 == "deb" || $1 == "deb-src" {
        line = $0; key = ""
        sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
        if (line ~ /^\[/) {
          opts = substr(line, 2, index(line, "]") - 2)
          line = substr(line, index(line, "]") + 1)
          n = split(opts, o, /[ \t]+/)
          for (i = 1; i <= n; i++) if (o[i] ~ /^signed-by=/) key = substr(o[i], 11)
        }
        split(line, w, /[ \t]+/)
        j = (w[1] == "") ? 2 : 1
        if (w[j] !~ /debian/) next
        if (mode == "mirror" && w[j + 1] == want) { print w[j] " " key; exit }
        if (mode == "release" && (w[j + 1] == want || index(w[j + 1], want "-") == 1)) print
      }' "$f"
  done
}

# deb822_stanzas CODENAME MODE: the enabled deb822 stanzas (URIs:, Suites:, Signed-By:
# fields) of the Debian release in /etc/apt/sources.list.d/*.sources. MODE mirror prints
# "URI KEYRING" of the first stanza of suite CODENAME in each file; MODE release prints every
# stanza of suite CODENAME or CODENAME-*, as written, each followed by an empty line.
deb822_stanzas() {
  local codename=$1 mode=$2 f
  for f in "$APT_ETC"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v want="$codename" -v mode="$mode" '
      function flush() {
        if (text != "" && enabled != "no" && uris ~ /debian/) {
          n = split(suites, s, /[ \t]+/)
          for (i = 1; i <= n; i++) {
            if (mode == "mirror" && s[i] == want) {
              sub(/^[ \t]+/, "", uris); split(uris, u, /[ \t]+/); print u[1] " " key; done = 1; exit
            }
            if (mode == "release" && (s[i] == want || index(s[i], want "-") == 1)) { printf "%s\n", text; break }
          }
        }
        text = ""; uris = ""; suites = ""; key = ""; enabled = ""
      }
      /^[ \t]*$/ { flush(); next }
      { text = text $0 "\n" }
      /^[ \t]*#/ { next }
      tolower($1) == "uris:" { $1 = ""; uris = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      tolower($1) == "signed-by:" { key = $2 }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      END { if (!done) flush() }' "$f"
  done
}

# Prints "URI KEYRING" for each enabled entry of suite CODENAME, in apt's
# reading order; KEYRING is its signed-by file or empty.
find_mirror() {
  one_line_entries "$1" mirror
  deb822_stanzas "$1" mirror
}

# Prints, as they are written, the one-line entries of the release CODENAME
# (suite CODENAME or CODENAME-*), ready for a sources.list.
release_sources_list() {
  one_line_entries "$1" release
}

# Prints, as they are written, the enabled deb822 stanzas of the release
# CODENAME, each followed by an empty line, ready for a .sources file.
release_sources_deb822() {
  deb822_stanzas "$1" release
}
