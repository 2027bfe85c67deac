"""The steps that make the release archives the same bytes on every build:
the packer (tools/archives/pack.py), on small trees made under different
umasks and times, and the page's package id (tools/web/package_id.py), on
small made-up pages."""

import hashlib
import io
import os
import stat
import tarfile
import zipfile

import pytest

from pack import pack
from package_id import set_package_id

# The members of the small tree, in the order they are packed.
ORDER = ["top", "top/B.txt", "top/a", "top/a/run", "top/b", "top/b/z.txt"]


def make_tree(root, umask, mtime):
    """top/ with two folders, a program and two files, made under `umask`,
    every one dated `mtime`."""
    old = os.umask(umask)
    try:
        os.makedirs(os.path.join(root, "top", "b"))
        os.makedirs(os.path.join(root, "top", "a"))
        files = {"top/b/z.txt": b"z", "top/a/run": b"#!/bin/sh\n", "top/B.txt": b"B"}
        for name, data in files.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(root, "top/a/run"), 0o777 & ~umask)
        for dirpath, dirnames, filenames in os.walk(root):
            for n in dirnames + filenames:
                os.utime(os.path.join(dirpath, n), (mtime, mtime))
    finally:
        os.umask(old)


@pytest.fixture
def packed(tmp_path, monkeypatch):
    """packed(suffix, umask, mtime, env_date): the bytes of the small tree,
    made in a folder of its own, packed with SOURCE_DATE_EPOCH set to
    `env_date` (unset when None)."""
    made = []

    def run(suffix, umask, mtime, env_date):
        folder = str(tmp_path / str(len(made)))
        made.append(folder)
        os.makedirs(folder)
        make_tree(folder, umask, mtime)
        out = os.path.join(folder, "out" + suffix)
        with monkeypatch.context() as env:
            env.delenv("SOURCE_DATE_EPOCH", raising=False)
            if env_date is not None:
                env.setenv("SOURCE_DATE_EPOCH", env_date)
            pack(out, folder, ["top"])
        with open(out, "rb") as f:
            return f.read()

    return run


# ----------------------------------------------------------------------------
# The packer


@pytest.mark.parametrize("suffix", [".zip", ".tar.gz"])
def test_same_bytes_under_other_umask_and_times(packed, suffix):
    one = packed(suffix, 0o022, 1_000_000_000, "1700000000")
    two = packed(suffix, 0o002, 1_200_000_000, "1700000000")
    assert one == two


def test_zip_members(packed):
    """In order, modes normalised, dated SOURCE_DATE_EPOCH in UTC, no extra
    fields, contents intact."""
    z = zipfile.ZipFile(io.BytesIO(packed(".zip", 0o002, 1_000_000_000, "1700000000")))
    infos = z.infolist()
    assert [i.filename.rstrip("/") for i in infos] == ORDER
    modes = {i.filename.rstrip("/"): stat.S_IMODE(i.external_attr >> 16) for i in infos}
    assert modes == {"top": 0o755, "top/B.txt": 0o644, "top/a": 0o755,
                     "top/a/run": 0o755, "top/b": 0o755, "top/b/z.txt": 0o644}
    assert {i.date_time for i in infos} == {(2023, 11, 14, 22, 13, 20)}
    assert {i.extra for i in infos} == {b""}
    assert z.read("top/a/run") == b"#!/bin/sh\n"


def test_tar_members(packed):
    """No time in the gzip header; in order, owned by root, dated
    SOURCE_DATE_EPOCH, modes normalised, contents intact."""
    data = packed(".tar.gz", 0o002, 1_000_000_000, "1700000000")
    assert data[4:8] == b"\0\0\0\0", "no time in the gzip header"
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        members = t.getmembers()
        assert [m.name for m in members] == ORDER
        assert {(m.uid, m.gid, m.uname, m.gname) for m in members} == {(0, 0, "root", "root")}
        assert {m.mtime for m in members} == {1700000000}
        assert {m.name: m.mode for m in members}["top/b/z.txt"] == 0o644
        assert t.extractfile("top/b/z.txt").read() == b"z"


def test_without_source_date_the_newest_file_time(packed):
    with tarfile.open(fileobj=io.BytesIO(packed(".tar.gz", 0o022, 1_234_567_890, None))) as t:
        assert {m.mtime for m in t.getmembers()} == {1_234_567_890}


@pytest.mark.parametrize("suffix, date", [(".zip", "17e8"), (".zip", "-5"), (".tar.xz", "1")])
def test_refuses_a_malformed_source_date_and_other_names(packed, suffix, date):
    with pytest.raises(SystemExit):
        packed(suffix, 0o022, 1_000_000_000, date)


# ----------------------------------------------------------------------------
# The page's package id


def write_page(folder, script, data):
    """index.js and index.data in `folder`, holding these bytes."""
    paths = os.path.join(folder, "index.js"), os.path.join(folder, "index.data")
    for path, content in zip(paths, (script, data)):
        with open(path, "wb") as f:
            f.write(content)
    return paths


@pytest.mark.parametrize("uuid", [b"21871b49-b1e4-4fd8-a078-b69eea1610ce", b"cc82c47c-f1bd-47ce-af12-fc1c16cbf0e0"])
def test_random_ids_become_the_digest_of_the_data(tmp_path, uuid):
    want = b'"package_uuid":"sha256-' + hashlib.sha256(b"DATA").hexdigest().encode() + b'"'
    js, data = write_page(str(tmp_path), b'a,{"package_uuid":"' + uuid + b'"})b', b"DATA")
    set_package_id(js, data)
    set_package_id(js, data)  # once more, as a relink would not, changes nothing
    with open(js, "rb") as f:
        assert f.read() == b"a,{" + want + b"})b"


ONE_ID = b'"package_uuid":"21871b49-b1e4-4fd8-a078-b69eea1610ce"'


@pytest.mark.parametrize("script", [pytest.param(b"no id", id="none"), pytest.param(ONE_ID + ONE_ID, id="two")])
def test_a_script_without_exactly_one_id_is_refused(tmp_path, script):
    """The step stops, and leaves the script as it was."""
    js, data = write_page(str(tmp_path), script, b"DATA")
    with pytest.raises(SystemExit):
        set_package_id(js, data)
    with open(js, "rb") as f:
        assert f.read() == script
