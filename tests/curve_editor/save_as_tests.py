"""curve_editor FILE --save-as OUT, the editor without a window: it writes
FILE as the game loads it in the editor's own form and exits 0, or says
why on standard error and exits 2, leaving OUT as it was."""

import os
import subprocess

import pytest

# A hand-written file: out of x order, CR LF line ends, numbers written
# long, a missing value, an ignored one.
HAND_WRITTEN = b"1.000 1 0.25 0  \r\n00.0 0.0 0.1\r\n-0.25 -0 0.5 0.50 0.1 0.1 extra\r\n"
# What the game loads from it, in x order, every number the shortest that
# reads back to the same float: the second line's anchor (0.1, its missing
# y read as 0) leads, and the line that came first, (1, 1) with the right
# handle (0.25, 0), comes last with (0, 0) as its left handle.
CANONICAL = b"0.1 0 0 0\n-0.25 -0 0.5 0.5 0.1 0.1\n0 0 1 1 0.25 0\n"


@pytest.fixture
def editor(desktop_build):
    """The built curve_editor."""
    path = getattr(desktop_build, "curve_editor", None)
    if not path:
        pytest.skip("the build in %s has no curve editor" % desktop_build.build_dir)
    return path


def run(editor, *args, cwd=None, env=None):
    return subprocess.run([editor] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def test_a_hand_written_file_becomes_the_editors_form(editor, tmp_path):
    source = tmp_path / "hand.curve"
    source.write_bytes(HAND_WRITTEN)
    p = run(editor, str(source), "--save-as", str(tmp_path / "out.curve"))
    assert (p.returncode, p.stderr) == (0, b"")
    assert (tmp_path / "out.curve").read_bytes() == CANONICAL
    # The form is a fixed point: saving it again changes nothing.
    p = run(editor, str(tmp_path / "out.curve"), "--save-as", str(tmp_path / "again.curve"))
    assert p.returncode == 0
    assert (tmp_path / "again.curve").read_bytes() == CANONICAL


def test_the_shipped_curve_keeps_its_numbers(editor, desktop_build, tmp_path):
    shipped = os.path.join(desktop_build.assets, "Grow.curve")
    p = run(editor, shipped, "--save-as", str(tmp_path / "out.curve"))
    assert p.returncode == 0, p.stderr
    with open(shipped, "rb") as f:
        assert (tmp_path / "out.curve").read_bytes().split() == f.read().split()


def test_an_existing_out_is_kept_beside_the_new_one(editor, tmp_path):
    source = tmp_path / "hand.curve"
    source.write_bytes(HAND_WRITTEN)
    (tmp_path / "out.curve").write_bytes(b"old\n")
    p = run(editor, str(source), "--save-as", str(tmp_path / "out.curve"))
    assert p.returncode == 0, p.stderr
    assert (tmp_path / "out.curve").read_bytes() == CANONICAL
    assert (tmp_path / "out.curve~").read_bytes() == b"old\n"
    assert sorted(os.listdir(tmp_path)) == ["hand.curve", "out.curve", "out.curve~"]


# Each case's arguments and what standard error must hold, with {d} the case's folder: it
# holds hand.curve, an empty folder and out.curve.
@pytest.mark.parametrize("args, message", [
    pytest.param(["{d}/none.curve", "--save-as", "{d}/out.curve"],
                 "cannot open {d}/none.curve: No such file or directory", id="missing file"),
    pytest.param(["{d}/folder", "--save-as", "{d}/out.curve"], ": is a directory", id="directory"),
    pytest.param(["{d}/hand.curve", "--save-as", "{d}/no/out.curve"], "cannot write {d}/no/out.curve",
                 id="out in a missing folder"),
    pytest.param(["{d}/hand.curve", "--save-as", "{d}/folder"], "cannot write", id="out is a directory"),
    pytest.param(["{d}/hand.curve", "--save-as"], "--save-as needs a file name", id="no name after --save-as"),
    pytest.param(["{d}/hand.curve", "{d}/hand.curve", "--save-as", "{d}/out.curve"], "unexpected argument",
                 id="two files"),
])
def test_what_cannot_be_done_exits_2_and_leaves_out_alone(editor, tmp_path, args, message):
    (tmp_path / "hand.curve").write_bytes(HAND_WRITTEN)
    (tmp_path / "folder").mkdir()
    (tmp_path / "out.curve").write_bytes(b"kept\n")
    p = run(editor, *[a.format(d=tmp_path) for a in args])
    assert p.returncode == 2
    assert message.format(d=tmp_path).encode() in p.stderr
    assert (tmp_path / "out.curve").read_bytes() == b"kept\n"
    assert sorted(os.listdir(tmp_path)) == ["folder", "hand.curve", "out.curve"]


def test_a_file_the_window_cannot_open_exits_2_before_any_window(editor, tmp_path):
    # No display is needed: the editor says why and ends before it opens one.
    (tmp_path / "Grow.curve").mkdir()
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    p = run(editor, cwd=str(tmp_path), env=env)
    assert p.returncode == 2
    assert b"curve_editor: cannot open Grow.curve: is a directory" in p.stderr
