#!/usr/bin/python3
"""Checks the Linux packages of the game: what the Debian package holds and
where, what Debian's own tools say of it and of its desktop entry and
software-centre entry, that the tar.gz holds the same tree, and that the
launcher starts the game in its data folder from anywhere.

    package_tests.py --deb build/packages/vorrindel_V_amd64.deb \\
        --tgz build/vorrindel-V-linux-x86_64.tar.gz \\
        --repo . --version V --appstream-id ID [unittest arguments]

Nothing is installed on the machine: the packages are unpacked into
temporary folders.
"""

import argparse
import gzip
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from PIL import Image

ARGS = None

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
ASSETS = ("Grow.curve", "chicken_idle.png", "chicken_punch.png", "chicken_run.png", "coin.png")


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


class Unpacked:
    """The Debian package unpacked once (dpkg-deb -x) for all tests."""
    root = None

    @classmethod
    def get(cls):
        if cls.root is None:
            cls.root = tempfile.mkdtemp(prefix="vorrindel-deb-")
            subprocess.run(["dpkg-deb", "-x", ARGS.deb, cls.root], check=True)
        return cls.root

    @classmethod
    def path(cls, relative):
        return os.path.join(cls.get(), "usr", relative)


class DebianPackageTest(unittest.TestCase):
    def test_control_fields(self):
        fields = {}
        for name in ("Package", "Version", "Section", "Architecture", "Depends", "Maintainer", "Description"):
            fields[name] = run(["dpkg-deb", "-f", ARGS.deb, name], check=True).stdout.decode().strip()
        self.assertEqual(fields["Package"], "vorrindel")
        self.assertEqual(fields["Version"], ARGS.version)
        self.assertEqual(fields["Section"], "games")
        arch = run(["dpkg", "--print-architecture"], check=True).stdout.decode().strip()
        self.assertEqual(fields["Architecture"], arch)
        depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
        # Worked out by dpkg-shlibdeps from the program (with the versions it
        # needs), and the libraries GLFW opens at run time, named by hand.
        for package in ("libc6", "libstdc++6", "libx11-6", "libgl1", "libxrandr2", "libxcursor1", "libxi6",
                        "libxinerama1"):
            self.assertIn(package, depends, fields["Depends"])
        self.assertRegex(fields["Depends"], r"libc6 \(>= [0-9.]+\)")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        # A one-line synopsis, then the extended description below it.
        synopsis, *extended = fields["Description"].splitlines()
        self.assertEqual(synopsis, "walk a hen under falling coins and watch her grow")
        self.assertTrue(extended and all(line.startswith(" ") for line in extended), fields["Description"])

    def test_files_are_where_debian_expects_them(self):
        """Every file of the package, exactly, owned by root, programs 0755
        and the rest 0644; folders 0755."""
        want = {"usr/" + name: program for name, program in expected_tree(ARGS.appstream_id).items()}
        listing = run(["dpkg-deb", "--fsys-tarfile", ARGS.deb], check=True).stdout
        got = {}
        with tarfile.open(fileobj=io.BytesIO(listing)) as archive:
            for member in archive.getmembers():
                name = member.name[2:] if member.name.startswith("./") else member.name
                self.assertEqual((member.uname, member.gname), ("root", "root"), name)
                if member.isdir():
                    self.assertEqual(member.mode & 0o7777, 0o755, name)
                    continue
                self.assertTrue(member.isfile(), "%s is neither a file nor a folder" % name)
                got[name] = member.mode & 0o7777
        self.assertEqual(sorted(got), sorted(want))
        for name, program in want.items():
            self.assertEqual(got[name], 0o755 if program else 0o644, "%s has mode %o" % (name, got[name]))

    def test_game_files_are_the_shipped_ones(self):
        for name in ASSETS:
            with open(Unpacked.path("share/games/vorrindel/" + name), "rb") as a, \
                    open(os.path.join(ARGS.repo, "assets", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        with open(Unpacked.path("lib/games/vorrindel/vorrindel"), "rb") as f:
            self.assertEqual(f.read(4), b"\x7fELF")
        with open(Unpacked.path("games/vorrindel"), "rb") as f:
            self.assertEqual(f.readline(), b"#!/bin/sh\n")

    def test_icons_are_the_generated_ones_at_their_sizes(self):
        for size in ICON_SIZES:
            with open(Unpacked.path("share/icons/hicolor/%dx%d/apps/vorrindel.png" % (size, size)), "rb") as f:
                data = f.read()
            with Image.open(io.BytesIO(data)) as picture:
                self.assertEqual((picture.format, picture.size), ("PNG", (size, size)))
            with open(os.path.join(ARGS.repo, "src", "linux", "icons", "vorrindel-%d.png" % size), "rb") as f:
                self.assertEqual(data, f.read(), "the %d-px icon is not the generator's" % size)

    def test_desktop_entry(self):
        path = Unpacked.path("share/applications/vorrindel.desktop")
        result = run(["desktop-file-validate", path])
        self.assertEqual((result.returncode, result.stdout.decode()), (0, ""))
        with open(path, encoding="utf-8") as f:
            keys = desktop_entry(f.read())
        self.assertEqual(keys.get("Type"), "Application")
        categories = keys.get("Categories", "").split(";")
        self.assertIn("Game", categories)
        self.assertIn("ArcadeGame", categories)
        # The command is the launcher on the PATH, and the icon the one installed.
        self.assertEqual(keys.get("Exec"), "vorrindel")
        self.assertTrue(os.access(Unpacked.path("games/" + keys["Exec"]), os.X_OK))
        self.assertEqual(keys.get("Icon"), "vorrindel")
        self.assertEqual(keys.get("Terminal"), "false")

    def test_software_centre_entry(self):
        path = Unpacked.path("share/metainfo/%s.metainfo.xml" % ARGS.appstream_id)
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", path])
        self.assertEqual(result.returncode, 0, result.stdout.decode())
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.findtext("id"), ARGS.appstream_id)
        self.assertEqual(component.find("launchable").text, "vorrindel.desktop")
        self.assertTrue(os.path.isfile(Unpacked.path("share/applications/vorrindel.desktop")))
        self.assertEqual(component.find("releases/release").get("version"), ARGS.version)
        image = component.findtext("screenshots/screenshot/image")
        self.assertRegex(image or "", r"^https://\S+\.png$")

    def test_documents_are_compressed_reproducibly(self):
        """The changelog and the manual page are gzip files without a time
        stamp, the changelog's latest entry is this version, and the
        copyright file is in Debian's machine-readable format."""
        for name in ("share/doc/vorrindel/changelog.gz", "share/man/man6/vorrindel.6.gz"):
            with open(Unpacked.path(name), "rb") as f:
                data = f.read()
            self.assertEqual(data[:2], b"\x1f\x8b", name)
            self.assertEqual(struct.unpack("<I", data[4:8])[0], 0, "%s carries a time stamp" % name)
        with gzip.open(Unpacked.path("share/doc/vorrindel/changelog.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("vorrindel (%s) " % ARGS.version))
        with gzip.open(Unpacked.path("share/man/man6/vorrindel.6.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith(".TH VORRINDEL 6 "))
        with open(Unpacked.path("share/doc/vorrindel/copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                                  "copyright-format/1.0/\n"))
        # The program carries raylib and GLFW: their notices go with it.
        for needed in ("Files: raylib/*", "Files: glfw/*", "License: Zlib\n"):
            self.assertIn(needed, copyright_text)

    def test_lintian_finds_no_error_or_warning(self):
        result = run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning", ARGS.deb])
        report = result.stdout.decode()
        self.assertEqual(result.returncode, 0, report)
        tags = [line for line in report.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])


class ArchiveTest(unittest.TestCase):
    def test_same_tree_as_the_package(self):
        """The tar.gz holds one folder named after itself with the same files,
        bytes and modes as the package under /usr."""
        top = os.path.basename(ARGS.tgz)[:-len(".tar.gz")]
        with tarfile.open(ARGS.tgz) as archive:
            members = {m.name: m for m in archive.getmembers()}
            files = {}
            for name, member in members.items():
                self.assertTrue(name == top or name.startswith(top + "/"), name)
                if member.isfile():
                    files[name[len(top) + 1:]] = (member.mode & 0o7777, archive.extractfile(member).read())
                else:
                    self.assertTrue(member.isdir(), "%s is neither a file nor a folder" % name)
        self.assertEqual(sorted(files), sorted(expected_tree(ARGS.appstream_id)))
        for name, (mode, data) in files.items():
            path = Unpacked.path(name)
            with open(path, "rb") as f:
                self.assertEqual(data, f.read(), name)
            self.assertEqual(mode, os.stat(path).st_mode & 0o7777, name)


class LauncherTest(unittest.TestCase):
    """The package's launcher in a copy of the install tree where the game
    program is a stand-in that writes down the folder it started in and
    the arguments it got, then exits with code 7."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorrindel-launcher-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def make_tree(self, prefix):
        games = os.path.join(prefix, "games")
        program_dir = os.path.join(prefix, "lib", "games", "vorrindel")
        data = os.path.join(prefix, "share", "games", "vorrindel")
        for folder in (games, program_dir, data):
            os.makedirs(folder)
        shutil.copy(Unpacked.path("games/vorrindel"), games)
        program = os.path.join(program_dir, "vorrindel")
        with open(program, "w") as f:
            f.write('#!/bin/sh\npwd -P > "$VORRINDEL_TEST_NOTE"\necho "$#" >> "$VORRINDEL_TEST_NOTE"\nexit 7\n')
        os.chmod(program, 0o755)
        return os.path.join(games, "vorrindel"), data

    def start(self, command, cwd, env_path=None):
        note = os.path.join(self.tmp, "note")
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

    def test_starts_the_game_in_its_data_folder_from_anywhere(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        links = os.path.join(self.tmp, "links")
        os.makedirs(elsewhere)
        os.makedirs(links)
        cases = []
        for label, prefix in (("plain prefix", "tree"), ("prefix with spaces", "a tree with  spaces")):
            launcher, data = self.make_tree(os.path.join(self.tmp, prefix))
            tag = label.replace(" ", "-")
            cases.append((label + ", by its path", [launcher], elsewhere, None, data))
            # An absolute link, and a relative link to that link: both resolved.
            link = os.path.join(links, "vorrindel-" + tag)
            os.symlink(launcher, link)
            cases.append((label + ", through a symbolic link", [link], elsewhere, None, data))
            chained = os.path.join(self.tmp, "chained-" + tag)
            os.symlink(os.path.relpath(link, self.tmp), chained)
            cases.append((label + ", through a relative link to a link", [chained], elsewhere, None, data))
            # Found on the PATH, as the desktop entry's command is.
            path_dir = os.path.join(self.tmp, "path-" + tag)
            os.makedirs(path_dir)
            os.symlink(launcher, os.path.join(path_dir, "vorrindel"))
            cases.append((label + ", found on the PATH", ["vorrindel"], elsewhere, path_dir, data))
            # Started by sh with a path relative to the working directory.
            cases.append((label + ", by sh with a relative path", ["sh", "./vorrindel"], os.path.dirname(launcher),
                          None, data))
        for label, command, cwd, env_path, data in cases:
            with self.subTest(label):
                result, started = self.start(command, cwd, env_path)
                self.assertEqual(result.returncode, 7, "exit code not passed on: %r" % (result,))
                self.assertIsNotNone(started, "the program did not start: %r" % (result.stderr,))
                self.assertEqual(started[0], os.path.realpath(data))
                self.assertEqual(started[1], "0", "the game got arguments")
                self.assertEqual(result.stderr, b"")

    def test_missing_data_folder_is_reported_and_the_game_not_started(self):
        launcher, data = self.make_tree(os.path.join(self.tmp, "tree"))
        shutil.rmtree(data)
        result, started = self.start([launcher], self.tmp)
        self.assertEqual(result.returncode, 1)
        self.assertIsNone(started)
        self.assertIn(b"data folder", result.stderr)


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--deb", required=True)
    ap.add_argument("--tgz", required=True)
    ap.add_argument("--repo", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--appstream-id", required=True)
    ARGS, rest = ap.parse_known_args()
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        if Unpacked.root:
            shutil.rmtree(Unpacked.root, ignore_errors=True)


if __name__ == "__main__":
    main()
