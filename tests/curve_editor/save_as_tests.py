#!/usr/bin/python3
"""curve_editor FILE --save-as OUT, the editor without a window: it writes
FILE as the game loads it in the editor's own form and exits 0, or says
why on standard error and exits 2, leaving OUT as it was.

    save_as_tests.py CURVE_EDITOR ASSETS_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EDITOR = None
ASSETS = None

# A hand-written file: out of x order, CR LF line ends, numbers written
# long, a missing value, an ignored one.
HAND_WRITTEN = b"1.000 1 0.25 0  \r\n00.0 0.0 0.1\r\n-0.25 -0 0.5 0.50 0.1 0.1 extra\r\n"
# What the game loads from it, in x order, every number the shortest that
# reads back to the same float: the second line's anchor (0.1, its missing
# y read as 0) leads, and the line that came first, (1, 1) with the right
# handle (0.25, 0), comes last with (0, 0) as its left handle.
CANONICAL = b"0.1 0 0 0\n-0.25 -0 0.5 0.5 0.1 0.1\n0 0 1 1 0.25 0\n"


def run(*args, cwd=None):
    return subprocess.run([EDITOR] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


class SaveAs(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="curve-editor-save-as-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_a_hand_written_file_becomes_the_editors_form(self):
        source = self.write("hand.curve", HAND_WRITTEN)
        p = run(source, "--save-as", self.path("out.curve"))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(self.read("out.curve"), CANONICAL)
        # The form is a fixed point: saving it again changes nothing.
        p = run(self.path("out.curve"), "--save-as", self.path("again.curve"))
        self.assertEqual(p.returncode, 0)
        self.assertEqual(self.read("again.curve"), CANONICAL)

    def test_the_shipped_curve_keeps_its_numbers(self):
        p = run(os.path.join(ASSETS, "Grow.curve"), "--save-as", self.path("out.curve"))
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(ASSETS, "Grow.curve"), "rb") as f:
            shipped = f.read()
        self.assertEqual(self.read("out.curve").split(), shipped.split())

    def test_an_existing_out_is_kept_beside_the_new_one(self):
        source = self.write("hand.curve", HAND_WRITTEN)
        self.write("out.curve", b"old\n")
        p = run(source, "--save-as", self.path("out.curve"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.read("out.curve"), CANONICAL)
        self.assertEqual(self.read("out.curve~"), b"old\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["hand.curve", "out.curve", "out.curve~"])

    def test_what_cannot_be_done_exits_2_and_leaves_out_alone(self):
        source = self.write("hand.curve", HAND_WRITTEN)
        os.mkdir(self.path("folder"))
        cases = [
            # (name, arguments, what standard error must hold)
            ("missing file", [self.path("none.curve"), "--save-as", self.path("out.curve")],
             b"cannot open " + self.path("none.curve").encode() + b": No such file or directory"),
            ("directory", [self.path("folder"), "--save-as", self.path("out.curve")],
             b": is a directory"),
            ("out in a missing folder", [source, "--save-as", self.path("no/out.curve")],
             b"cannot write " + self.path("no/out.curve").encode()),
            ("out is a directory", [source, "--save-as", self.path("folder")], b"cannot write"),
            ("no name after --save-as", [source, "--save-as"], b"--save-as needs a file name"),
            ("two files", [source, source, "--save-as", self.path("out.curve")], b"unexpected argument"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                self.write("out.curve", b"kept\n")
                p = run(*args)
                self.assertEqual(p.returncode, 2, name)
                self.assertIn(message, p.stderr, name)
                self.assertEqual(self.read("out.curve"), b"kept\n", name)
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "hand.curve", "out.curve"])

    def test_a_file_the_window_cannot_open_exits_2_before_any_window(self):
        # No display is needed: the editor says why and ends before it opens one.
        os.mkdir(self.path("Grow.curve"))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        p = subprocess.run([EDITOR], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"curve_editor: cannot open Grow.curve: is a directory", p.stderr)


if __name__ == "__main__":
    EDITOR, ASSETS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
