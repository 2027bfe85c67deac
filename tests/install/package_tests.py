"""The Linux packages of the game, made from the build (the `packages`
fixture runs cpack once per run): what the Debian package holds and where,
what Debian's own tools say of it and of its desktop entry and
software-centre entry, that the tar.gz holds the same tree, and that the
launcher starts the game in its data folder from anywhere.

    /usr/bin/python3 -m pytest --build build tests/install

Nothing is installed on the machine: the packages are unpacked into
temporary folders.
"""

import gzip
import io
import os
import re
import shutil
import struct
import subprocess
import tarfile
import xml.etree.ElementTree as ElementTree

import pytest
from PIL import Image

from harness.needs import need_programs


ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
ASSETS = ("Grow.curve", "chicken_idle.png", "chicken_punch.png", "chicken_run.png", "chime.wav", "coin.png",
          "swish.wav")


def run(command, **kw):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)


def expected_tree(appstream_id):
    """The files of the install tree, relative to its prefix, and whether
    each one is a program."""
    files = {"games/vorrindel": True, "lib/games/vorrindel/vorrindel": True}
    for name in ASSETS:
        files["share/games/vorrindel/" + name] = False
    for size in ICON_SIZES:
        files["share/icons/hicolor/%dx%d/apps/vorrindel.png" % (size, size)] = False
    for name in ("share/applications/vorrindel.desktop", "share/metainfo/%s.metainfo.xml" % appstream_id,
                 "share/man/man6/vorrindel.6.gz", "share/doc/vorrindel/copyright",
                 "share/doc/vorrindel/changelog.gz"):
        files[name] = False
    return files


def desktop_entry(text):
    """The [Desktop Entry] group's keys."""
    keys, group = {}, None
    for line in text.splitlines():
        if line.startswith("["):
            group = line.strip()
        elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, _, value = line.partition("=")
            keys[key.strip()] = value.strip()
    return keys


@pytest.fixture(scope="module")
def unpacked_debs():
    """{package: its unpacked usr/ folder}, kept for the module's tests."""
    return {}


@pytest.fixture
def usr(packages, unpacked_debs, tmp_path_factory):
    """The Debian package's usr/ folder, unpacked (dpkg-deb -x) once for all
    the tests of a worker."""
    if packages.deb not in unpacked_debs:
        root = str(tmp_path_factory.mktemp("deb"))
        subprocess.run(["dpkg-deb", "-x", packages.deb, root], check=True)
        unpacked_debs[packages.deb] = os.path.join(root, "usr")
    return unpacked_debs[packages.deb]


# ----------------------------------------------------------------------------
# The Debian package


def test_control_fields(packages):
    fields = {}
    for name in ("Package", "Version", "Section", "Architecture", "Depends", "Maintainer", "Description"):
        fields[name] = run(["dpkg-deb", "-f", packages.deb, name], check=True).stdout.decode().strip()
    assert fields["Package"] == "vorrindel"
    assert fields["Version"] == packages.version
    assert fields["Section"] == "games"
    arch = run(["dpkg", "--print-architecture"], check=True).stdout.decode().strip()
    assert fields["Architecture"] == arch
    depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
    # Worked out by dpkg-shlibdeps from the program (with the versions it
    # needs), and the libraries GLFW opens at run time, named by hand.
    for package in ("libc6", "libstdc++6", "libx11-6", "libgl1", "libxrandr2", "libxcursor1", "libxi6",
                    "libxinerama1"):
        assert package in depends, fields["Depends"]
    assert re.search(r"libc6 \(>= [0-9.]+\)", fields["Depends"]), fields["Depends"]
    assert re.search(r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$", fields["Maintainer"]), fields["Maintainer"]
    # A one-line synopsis, then the extended description below it.
    synopsis, *extended = fields["Description"].splitlines()
    assert synopsis == "walk a hen under falling coins and watch her grow"
    assert extended and all(line.startswith(" ") for line in extended), fields["Description"]


def test_files_are_where_debian_expects_them(packages):
    """Every file of the package, exactly, owned by root, programs 0755
    and the rest 0644; folders 0755."""
    want = {"usr/" + name: program for name, program in expected_tree(packages.appstream_id).items()}
    listing = run(["dpkg-deb", "--fsys-tarfile", packages.deb], check=True).stdout
    got = {}
    with tarfile.open(fileobj=io.BytesIO(listing)) as archive:
        for member in archive.getmembers():
            name = member.name[2:] if member.name.startswith("./") else member.name
            assert (member.uname, member.gname) == ("root", "root"), name
            if member.isdir():
                assert member.mode & 0o7777 == 0o755, name
                continue
            assert member.isfile(), "%s is neither a file nor a folder" % name
            got[name] = member.mode & 0o7777
    assert sorted(got) == sorted(want)
    for name, program in want.items():
        assert got[name] == (0o755 if program else 0o644), "%s has mode %o" % (name, got[name])


def test_game_files_are_the_shipped_ones(packages, usr):
    for name in ASSETS:
        with open(os.path.join(usr, "share/games/vorrindel", name), "rb") as a, \
                open(os.path.join(packages.source_dir, "assets", name), "rb") as b:
            assert a.read() == b.read(), name
    with open(os.path.join(usr, "lib/games/vorrindel/vorrindel"), "rb") as f:
        assert f.read(4) == b"\x7fELF"
    with open(os.path.join(usr, "games/vorrindel"), "rb") as f:
        assert f.readline() == b"#!/bin/sh\n"


@pytest.mark.parametrize("size", ICON_SIZES)
def test_icons_are_the_generated_ones_at_their_sizes(packages, usr, size):
    with open(os.path.join(usr, "share/icons/hicolor/%dx%d/apps/vorrindel.png" % (size, size)), "rb") as f:
        data = f.read()
    with Image.open(io.BytesIO(data)) as picture:
        assert (picture.format, picture.size) == ("PNG", (size, size))
    with open(os.path.join(packages.source_dir, "src", "linux", "icons", "vorrindel-%d.png" % size), "rb") as f:
        assert data == f.read(), "the %d-px icon is not the generator's" % size


def test_desktop_entry(usr):
    need_programs("desktop-file-validate")
    path = os.path.join(usr, "share/applications/vorrindel.desktop")
    result = run(["desktop-file-validate", path])
    assert (result.returncode, result.stdout.decode()) == (0, "")
    with open(path, encoding="utf-8") as f:
        keys = desktop_entry(f.read())
    assert keys.get("Type") == "Application"
    categories = keys.get("Categories", "").split(";")
    assert "Game" in categories
    assert "ArcadeGame" in categories
    # The command is the launcher on the PATH, and the icon the one installed.
    assert keys.get("Exec") == "vorrindel"
    assert os.access(os.path.join(usr, "games", keys["Exec"]), os.X_OK)
    assert keys.get("Icon") == "vorrindel"
    assert keys.get("Terminal") == "false"


def test_software_centre_entry(packages, usr):
    need_programs("appstreamcli")
    path = os.path.join(usr, "share/metainfo/%s.metainfo.xml" % packages.appstream_id)
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", path])
    assert result.returncode == 0, result.stdout.decode()
    component = ElementTree.parse(path).getroot()
    assert component.findtext("id") == packages.appstream_id
    assert component.find("launchable").text == "vorrindel.desktop"
    assert os.path.isfile(os.path.join(usr, "share/applications/vorrindel.desktop"))
    assert component.find("releases/release").get("version") == packages.version
    image = component.findtext("screenshots/screenshot/image")
    assert re.search(r"^https://\S+\.png$", image or ""), image


def test_documents_are_compressed_reproducibly(packages, usr):
    """The changelog and the manual page are gzip files without a time
    stamp, the changelog's latest entry is this version, and the
    copyright file is in Debian's machine-readable format."""
    for name in ("share/doc/vorrindel/changelog.gz", "share/man/man6/vorrindel.6.gz"):
        with open(os.path.join(usr, name), "rb") as f:
            data = f.read()
        assert data[:2] == b"\x1f\x8b", name
        assert struct.unpack("<I", data[4:8])[0] == 0, "%s carries a time stamp" % name
    with gzip.open(os.path.join(usr, "share/doc/vorrindel/changelog.gz"), "rt", encoding="utf-8") as f:
        assert f.readline().startswith("vorrindel (%s) " % packages.version)
    with gzip.open(os.path.join(usr, "share/man/man6/vorrindel.6.gz"), "rt", encoding="utf-8") as f:
        assert f.readline().startswith(".TH VORRINDEL 6 ")
    with open(os.path.join(usr, "share/doc/vorrindel/copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    assert copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                     "copyright-format/1.0/\n")
    # The program carries raylib and GLFW: their notices go with it.
    for needed in ("Files: raylib/*", "Files: glfw/*", "License: Zlib\n"):
        assert needed in copyright_text


def test_lintian_finds_no_error_or_warning(packages):
    need_programs("lintian")
    result = run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning", packages.deb])
    report = result.stdout.decode()
    assert result.returncode == 0, report
    tags = [line for line in report.splitlines() if line[:2] in ("E:", "W:")]
    assert tags == []


# ----------------------------------------------------------------------------
# The tar.gz


def test_archive_holds_the_same_tree_as_the_package(packages, usr):
    """The tar.gz holds one folder named after itself with the same files,
    bytes and modes as the package under /usr."""
    top = os.path.basename(packages.tgz)[:-len(".tar.gz")]
    with tarfile.open(packages.tgz) as archive:
        members = {m.name: m for m in archive.getmembers()}
        files = {}
        for name, member in members.items():
            assert name == top or name.startswith(top + "/"), name
            if member.isfile():
                files[name[len(top) + 1:]] = (member.mode & 0o7777, archive.extractfile(member).read())
            else:
                assert member.isdir(), "%s is neither a file nor a folder" % name
    assert sorted(files) == sorted(expected_tree(packages.appstream_id))
    for name, (mode, data) in files.items():
        path = os.path.join(usr, name)
        with open(path, "rb") as f:
            assert data == f.read(), name
        assert mode == os.stat(path).st_mode & 0o7777, name


# ----------------------------------------------------------------------------
# The launcher, in a copy of the install tree where the game program is a
# stand-in that writes down the folder it started in and the arguments it
# got, then exits with code 7.


def make_tree(usr, prefix):
    """The launcher and the stand-in program under `prefix`; the launcher's
    path and the data folder."""
    games = os.path.join(prefix, "games")
    program_dir = os.path.join(prefix, "lib", "games", "vorrindel")
    data = os.path.join(prefix, "share", "games", "vorrindel")
    for folder in (games, program_dir, data):
        os.makedirs(folder)
    shutil.copy(os.path.join(usr, "games/vorrindel"), games)
    program = os.path.join(program_dir, "vorrindel")
    with open(program, "w") as f:
        f.write('#!/bin/sh\npwd -P > "$VORRINDEL_TEST_NOTE"\necho "$#" >> "$VORRINDEL_TEST_NOTE"\nexit 7\n')
    os.chmod(program, 0o755)
    return os.path.join(games, "vorrindel"), data


def start(tmp, command, cwd, env_path=None):
    """Runs `command` in `cwd` (with `env_path` first on the PATH): its
    result, and the stand-in's note (None when it did not start)."""
    note = os.path.join(tmp, "note")
    if os.path.exists(note):
        os.remove(note)
    env = dict(os.environ, VORRINDEL_TEST_NOTE=note)
    if env_path:
        env["PATH"] = env_path + os.pathsep + env["PATH"]
    result = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    started = None
    if os.path.exists(note):
        with open(note) as f:
            started = f.read().split("\n")
    return result, started


def started_how(way, tmp, launcher):
    """The command, working directory and PATH folder that start the
    launcher `way`."""
    elsewhere = os.path.join(tmp, "elsewhere")
    os.makedirs(elsewhere)
    if way == "by its path":
        return [launcher], elsewhere, None
    # An absolute link, and a relative link to that link: both resolved.
    links = os.path.join(tmp, "links")
    os.makedirs(links)
    link = os.path.join(links, "vorrindel")
    os.symlink(launcher, link)
    if way == "through a symbolic link":
        return [link], elsewhere, None
    if way == "through a relative link to a link":
        chained = os.path.join(tmp, "chained")
        os.symlink(os.path.relpath(link, tmp), chained)
        return [chained], elsewhere, None
    # Found on the PATH, as the desktop entry's command is.
    if way == "found on the PATH":
        path_dir = os.path.join(tmp, "path")
        os.makedirs(path_dir)
        os.symlink(launcher, os.path.join(path_dir, "vorrindel"))
        return ["vorrindel"], elsewhere, path_dir
    # Started by sh with a path relative to the working directory.
    assert way == "by sh with a relative path"
    return ["sh", "./vorrindel"], os.path.dirname(launcher), None


@pytest.mark.parametrize("way", ["by its path", "through a symbolic link", "through a relative link to a link",
                                 "found on the PATH", "by sh with a relative path"])
@pytest.mark.parametrize("prefix", ["tree", "a tree with  spaces"], ids=["plain prefix", "prefix with spaces"])
def test_launcher_starts_the_game_in_its_data_folder_from_anywhere(usr, tmp_path, prefix, way):
    """However it is started, the launcher starts the program in its data
    folder, with no arguments, and passes its exit code on."""
    tmp = str(tmp_path)
    launcher, data = make_tree(usr, os.path.join(tmp, prefix))
    command, cwd, env_path = started_how(way, tmp, launcher)
    result, started = start(tmp, command, cwd, env_path)
    assert result.returncode == 7, "exit code not passed on: %r" % (result,)
    assert started is not None, "the program did not start: %r" % (result.stderr,)
    assert started[0] == os.path.realpath(data)
    assert started[1] == "0", "the game got arguments"
    assert result.stderr == b""


def test_missing_data_folder_is_reported_and_the_game_not_started(usr, tmp_path):
    tmp = str(tmp_path)
    launcher, data = make_tree(usr, os.path.join(tmp, "tree"))
    shutil.rmtree(data)
    result, started = start(tmp, [launcher], tmp)
    assert result.returncode == 1
    assert started is None
    assert b"data folder" in result.stderr
