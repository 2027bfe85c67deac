#!/usr/bin/python3
"""Gives a page's packaged files an id drawn from their bytes:

    package_id.py PAGE.js PAGE.data

emscripten's file packager writes a fresh random "package_uuid" into the
page's script on every link, the key its optional browser cache keeps the
files under. A random key makes two builds of one commit differ; the digest
of the packaged files is as good a key (it changes exactly when they do) and
the same on every build. The script is rewritten in place; it must hold one
such id, or the packager has changed and this step says so. (Tried on small
made-up pages by tests/archives/archives_tests.py.)
"""

import hashlib
import os
import re
import sys

# A packager's random id, or one this step wrote before.
PACKAGE_ID = re.compile(rb'"package_uuid":"(?:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|sha256-[0-9a-f]{64})"')


def set_package_id(script, data):
    with open(data, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(script, "rb") as f:
        text = f.read()
    found = len(PACKAGE_ID.findall(text))
    if found != 1:
        raise SystemExit("package_id.py: %s holds %d package ids, not one" % (script, found))
    text = PACKAGE_ID.sub(b'"package_uuid":"sha256-' + digest.encode() + b'"', text)
    tmp = script + ".part"
    with open(tmp, "wb") as f:
        f.write(text)
    os.replace(tmp, script)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    set_package_id(sys.argv[1], sys.argv[2])
