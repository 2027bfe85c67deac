# Sourced by the scripts that run emscripten's tools. Debian's emscripten loads
# JavaScript modules (acorn) that Debian installs in /usr/share/nodejs; Debian's
# node looks there by itself, a node of another repository installed in its
# place (as on some development machines) does not. The path is set even
# before tools/setup.sh has installed anything there: node reads NODE_PATH
# when it starts, so a fresh machine's first run finds the modules.
case ":${NODE_PATH:-}:" in
  *:/usr/share/nodejs:*) ;;
  *) export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} ;;
esac
