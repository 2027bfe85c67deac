#!/usr/bin/python3
"""Gives a page's packaged files an id drawn from their bytes:

    package_id.py PAGE.js PAGE.data
    package_id.py --self-test

emscripten's file packager writes a fresh random "package_uuid" into the
page's script on every link, the key its optional browser cache keeps the
files under. A random key makes two builds of one commit differ; the digest
of the packaged files is as good a key (it changes exactly when they do) and
the same on every build. The script is rewritten in place; it must hold one
such id, or the packager has changed and this step says so.
"""

import hashlib
import os
import re
import sys
import tempfile
import unittest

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


class SelfTest(unittest.TestCase):
    def page(self, d, script, data):
        paths = os.path.join(d, "index.js"), os.path.join(d, "index.data")
        for path, content in zip(paths, (script, data)):
            with open(path, "wb") as f:
                f.write(content)
        return paths

    def test_random_ids_become_the_digest_of_the_data(self):
        want = b'"package_uuid":"sha256-' + hashlib.sha256(b"DATA").hexdigest().encode() + b'"'
        for uuid in (b"21871b49-b1e4-4fd8-a078-b69eea1610ce", b"cc82c47c-f1bd-47ce-af12-fc1c16cbf0e0"):
            with tempfile.TemporaryDirectory() as d:
                js, data = self.page(d, b'a,{"package_uuid":"' + uuid + b'"})b', b"DATA")
                set_package_id(js, data)
                set_package_id(js, data)  # once more, as a relink would not, changes nothing
                with open(js, "rb") as f:
                    self.assertEqual(f.read(), b"a,{" + want + b"})b")

    def test_a_script_without_exactly_one_id_is_refused(self):
        one = b'"package_uuid":"21871b49-b1e4-4fd8-a078-b69eea1610ce"'
        for script in (b"no id", one + one):
            with tempfile.TemporaryDirectory() as d:
                js, data = self.page(d, script, b"DATA")
                with self.assertRaises(SystemExit):
                    set_package_id(js, data)
                with open(js, "rb") as f:
                    self.assertEqual(f.read(), script)


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        unittest.main(argv=[sys.argv[0]], verbosity=1)
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    set_package_id(sys.argv[1], sys.argv[2])
