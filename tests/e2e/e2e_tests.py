"""What only a desktop build ships, run as the players get it: the Windows
release archive unpacked and its game started under Wine, and the Linux
packages installed into a folder of their own and started through their
launcher. The plays themselves (tests/plays/) run on these platforms too.

    /usr/bin/python3 -m pytest tests/e2e --build build --build build/windows

Timing: Xvfb + llvmpipe may run below 60 frames per second, and key events
and screenshots take some milliseconds each, far more on a busy machine. The game
moves everything by the frame time, so distances follow the game's clock;
the plays measure positions from pixels and compare them with bounds on the
game time that passed, worked out from measured times (the clock readings
around each key event and screenshot, and the X server's time of every
presented frame; see game_session.py), never from the time a test slept.
"""

import io
import os
import shutil
import subprocess
import tarfile
import tempfile
import time
import zipfile

import pytest

from harness import plays
from harness.checks import check
from harness.processes import signal_name
from harness.tar_members import checked_members


# ----------------------------------------------------------------------------
# The release archive


ZIP_FOLDER = "Vorrindel"


@pytest.mark.platforms("wine")
def test_zip(ctx):
    """The Windows release archive holds one folder, Vorrindel/, with
    vorrindel.exe, the assets as shipped and README.txt (Windows line ends,
    for Notepad), and nothing else. Unpacked, its own vorrindel.exe started
    in that folder shows the hen, reads Grow.curve without an error and
    ends with code 0 on Escape."""
    archive = getattr(ctx.build, "zip", None)
    if not archive:
        pytest.skip("the Windows build in %s makes no release archive" % ctx.build.build_dir)
    assets = sorted(n for n in os.listdir(ctx.assets) if os.path.isfile(os.path.join(ctx.assets, n)))
    tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-zip-")
    try:
        with zipfile.ZipFile(archive) as z:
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


@pytest.mark.platforms("desktop")
@pytest.mark.parametrize("kind", ["deb", "tgz"])
def test_installed(ctx, packages, kind):
    """The Linux package, unpacked into a temporary root, started through its
    launcher (by way of a symbolic link in another folder) from a working
    directory that has nothing to do with the game: the hen and the coins
    are drawn from the installed sheets, the installed Grow.curve is read
    without an error, Escape ends the game with exit code 0, and the game
    leaves the working directory as it found it."""
    tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-installed-")
    try:
        prefix = unpack_package(getattr(packages, kind), os.path.join(tmp, "root"))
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
