#!/usr/bin/python3
"""The play tests on the desktop: each runs the built `vorrindel` on its own
Xvfb, presses real keys (XTEST) and judges the game by the pixels it draws
and the text it prints, both over the harness's own X connection
(harness/x_display.py). The plays
themselves are harness/plays.py, shared with the browser; this driver starts
and ends the game (game_session.py) and adds what only a desktop build has:
its release archive and its installed package.

    PYTHONPATH=tests:tools/web:tools/sprites \
    e2e_tests.py --binary build/vorrindel --assets assets [--artifacts DIR] NAME

NAME is one of the keys of TESTS (or "list"). Exit code 0 means pass.

A Windows build runs under Wine, each session in a Wine prefix of its own
copied from a template, which the name wine_prefix makes first:

    e2e_tests.py --binary build/windows/vorrindel.exe --assets assets \
        --wine-run tools/windows/wine_run.sh --wine64 /usr/lib/wine/wine64 \
        --wine-prefix-template build/windows/e2e-wine-prefix \
        --wine-report-exit build/windows/tests/e2e/report_exit.exe NAME

(zip, for the release archive, also needs --zip build/windows/vorrindel-windows.zip;
installed, for a Linux package, needs --package build/packages/vorrindel_VERSION_amd64.deb
or the .tar.gz.)

Timing: Xvfb + llvmpipe may run below 60 frames per second, and key events
and screenshots take some milliseconds each, far more on a busy machine. The game
moves everything by the frame time, so distances follow the game's clock;
the plays measure positions from pixels and compare them with bounds on the
game time that passed, worked out from measured times (the clock readings
around each key event and screenshot, and the X server's time of every
presented frame; see game_session.py), never from the time a test slept.
"""

import argparse
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

from harness import plays
from harness.errors import HarnessError
from harness.game_session import GameSession, NativeLauncher, prepare_workdir
from harness.processes import signal_name
from harness.runner import (CANNOT_RUN, attempts_argument, check, game_arguments, known_test, missing_x_tools,
                            run_attempts, run_driver)
from harness.tar_members import checked_members
from harness.wine_launcher import WineLauncher, make_wine_prefix


# ----------------------------------------------------------------------------
# The release archive


ZIP_FOLDER = "Vorrindel"


def test_zip(ctx):
    """The Windows release archive holds one folder, Vorrindel/, with
    vorrindel.exe, the assets as shipped and README.txt (Windows line ends,
    for Notepad), and nothing else. Unpacked, its own vorrindel.exe started
    in that folder shows the hen, reads Grow.curve without an error and
    ends with code 0 on Escape."""
    check(ctx.zip, "the zip test needs --zip")
    check(ctx.wine, "the archive's vorrindel.exe runs under Wine: the zip test needs --wine-run")
    assets = sorted(n for n in os.listdir(ctx.assets) if os.path.isfile(os.path.join(ctx.assets, n)))
    tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-zip-")
    try:
        with zipfile.ZipFile(ctx.zip) as z:
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            z.extractall(tmp)
        want = sorted("%s/%s" % (ZIP_FOLDER, n) for n in assets + ["README.txt", "vorrindel.exe"])
        check(files == want, "the archive holds %r, expected %r" % (files, want))
        folder = os.path.join(tmp, ZIP_FOLDER)
        for name in assets:
            with open(os.path.join(folder, name), "rb") as a, open(os.path.join(ctx.assets, name), "rb") as b:
                check(a.read() == b.read(), "the archive's %s is not the shipped one" % name)
        with open(os.path.join(folder, "README.txt"), "rb") as f:
            readme = f.read()
        check(readme.count(b"\n") > 0 and readme.count(b"\n") == readme.count(b"\r\n"),
              "README.txt has %d line ends, %d of them CR LF" % (readme.count(b"\n"), readme.count(b"\r\n")))
        # The session waits for the hen drawn at its start (the folder holds
        # the shipped sheets), so a frame shown is one with the hen.
        with ctx.game("release-archive", binary=os.path.join(folder, "vorrindel.exe"), workdir=folder) as game:
            game.focus()
            img, sc = game.clean_hen(timeout=5.0)
            game.save(img, "hen")
            code = game.quit()
            out = game.stdout()
        check(code == 0, "Escape ended the archive's game with exit code %s" % signal_name(code))
        plays.curve_text_check(out, True, ctx.line_end)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def unpack_package(package, root):
    """Unpack a Linux package of the game into the folder `root`, as it would
    be installed (a .deb with dpkg-deb -x, so the machine's own package
    database is left alone) or unpacked (the tar.gz); returns the install
    tree's prefix inside it."""
    os.makedirs(root)
    # Every member is checked first: nothing may land or point outside the root.
    if package.endswith(".deb"):
        contents = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], check=True,
                                  stdout=subprocess.PIPE).stdout
        with tarfile.open(fileobj=io.BytesIO(contents)) as archive:
            checked_members(archive)
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        return os.path.join(root, "usr")
    with tarfile.open(package) as archive:
        archive.extractall(root, members=checked_members(archive))
    tops = os.listdir(root)
    check(len(tops) == 1, "the archive holds %r at its top, expected one folder" % tops)
    return os.path.join(root, tops[0])


def test_installed(ctx):
    """The Linux package, unpacked into a temporary root, started through its
    launcher (by way of a symbolic link in another folder) from a working
    directory that has nothing to do with the game: the hen and the coins
    are drawn from the installed sheets, the installed Grow.curve is read
    without an error, Escape ends the game with exit code 0, and the game
    leaves the working directory as it found it."""
    check(ctx.package, "the installed test needs --package")
    tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-installed-")
    try:
        prefix = unpack_package(os.path.abspath(ctx.package), os.path.join(tmp, "root"))
        launcher = os.path.join(prefix, "games", "vorrindel")
        data = os.path.join(prefix, "share", "games", "vorrindel")
        check(os.access(launcher, os.X_OK), "the package has no launcher at %s" % launcher)
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        link = os.path.join(bin_dir, "vorrindel")
        os.symlink(launcher, link)
        elsewhere = os.path.join(tmp, "elsewhere")
        os.makedirs(elsewhere)
        with ctx.game("installed", binary=link, workdir=elsewhere, assets=data) as game:
            game.focus()
            img, sc = game.clean_hen(timeout=5.0)
            game.save(img, "hen")
            # One coin spawns per 101 frames on average: in 2000 none does
            # with a chance of e^-20.
            first_frame = game.frames.events
            coins = []
            while not coins and game.frames.events - first_frame < 2000:
                img = game.screenshot(newer_than=img.taken_at)
                coins = game.scene(img).coins
                time.sleep(0.1)
            check(coins, "no coin was drawn within 2000 frames")
            game.save(img, "coin")
            code = game.quit()
            out = game.stdout()
        check(code == 0, "Escape ended the installed game with exit code %s" % signal_name(code))
        plays.curve_text_check(out, True, ctx.line_end)
        check(os.listdir(elsewhere) == [], "the game left %r in its working directory" % os.listdir(elsewhere))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


TESTS = dict(plays.PLAYS, zip=test_zip, installed=test_installed)


class Context:
    """What the plays and the tests here open their games with."""

    def __init__(self, args):
        self.binary = args.binary
        self.assets = args.assets
        self.artifacts = args.artifacts
        self.zip = args.zip
        self.package = args.package
        self.wine = (args.wine_run, args.wine64, args.wine_prefix_template, args.wine_report_exit) \
            if args.wine_run else None
        self.line_end = (WineLauncher if self.wine else NativeLauncher).line_end

    def launcher(self):
        """A new launcher for one session (a Wine one has its own prefix)."""
        return WineLauncher(*self.wine) if self.wine else NativeLauncher()

    def game(self, name, binary=None, assets=None, **kw):
        return GameSession(binary or self.binary, assets or self.assets, artifacts=self.artifacts, name=name,
                           launcher=self.launcher(), **kw)

    # What the working directory holds as "Grow.curve" in each curve case.
    CURVE_FILES = {"curve_present": None, "curve_missing": "omit", "curve_directory": "dir"}

    @contextlib.contextmanager
    def curve_game(self, case):
        """A game started in a working directory of its own, with the shipped
        Grow.curve, none, or a folder by that name."""
        variant = self.CURVE_FILES[case]
        tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-curve-")
        try:
            work = prepare_workdir(self.assets, os.path.join(tmp, "work"), omit=("Grow.curve",) if variant else ())
            if variant == "dir":
                os.mkdir(os.path.join(work, "Grow.curve"))
            with self.game(case.replace("_", "-"), workdir=work) as game:
                yield game
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


def argument_checks(args, parser):
    """"list", the Wine arguments and the set-up name wine_prefix, before
    any X tool is looked for; None to go on with the test `args.name`."""
    if args.name == "list":
        return known_test(args.name, TESTS)
    if args.wine_run and not (args.wine64 and args.wine_prefix_template and args.wine_report_exit):
        parser.error("--wine-run needs --wine64, --wine-prefix-template and --wine-report-exit")
    if args.name == "wine_prefix":
        # Not a test of the game: the set-up the Wine sessions need first.
        if not args.wine_run:
            parser.error("wine_prefix needs --wine-run")
        t0 = time.monotonic()
        try:
            make_wine_prefix(args.wine_run, args.wine64, args.wine_prefix_template)
        except HarnessError as e:
            print("FAIL wine_prefix: %s" % e)
            return 1
        print("PASS wine_prefix: %s is ready (%.1f s)" % (args.wine_prefix_template, time.monotonic() - t0))
        return 0
    return known_test(args.name, TESTS)


def run_test(args):
    return run_attempts(args.name, TESTS[args.name], Context(args), args.attempts)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    game_arguments(ap)
    attempts_argument(ap)
    ap.add_argument("--zip", help="the Windows release archive, for the zip test")
    ap.add_argument("--package", help="a Linux package of the game (.deb or .tar.gz), for the installed test")
    wine = ap.add_argument_group("running a Windows build (--binary GAME.exe) under Wine")
    wine.add_argument("--wine-run", help="tools/windows/wine_run.sh: starts the game in a Wine prefix")
    wine.add_argument("--wine64", help="Wine's 64-bit loader; its wineserver is beside it")
    wine.add_argument("--wine-prefix-template", help="the Wine prefix that every session copies for its own; the "
                      "name wine_prefix makes it")
    wine.add_argument("--wine-report-exit", help="report_exit.exe (built from report_exit.c), which starts the game "
                      "and writes down its exit code")
    ap.add_argument("name")
    return run_driver(ap, run_test, checks=argument_checks, missing=missing_x_tools("cannot run: missing %s"),
                      missing_code=CANNOT_RUN, sigterm=True, argv=argv)


if __name__ == "__main__":
    sys.exit(main())
