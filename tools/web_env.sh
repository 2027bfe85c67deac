# Sourced by the scripts that run emscripten's tools outside the web preset (which sets
# the same NODE_PATH for its own configure, build and tests): tools/setup.sh, whose emcmake
# builds raylib for the web, and tools/release.sh, which may build the page in a folder of
# its own. Debian's emscripten loads JavaScript modules (acorn) that Debian installs in
# /usr/share/nodejs; Debian's node looks there by itself, a node of another repository
# installed in its place (as on some development machines) does not. The path is set even
# before tools/setup.sh has installed anything there: node reads NODE_PATH when it starts,
# so a fresh machine's first run finds the modules.
case ":${NODE_PATH:-}:" in
  *:/usr/share/nodejs:*) ;;
  *) export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} ;;
esac
