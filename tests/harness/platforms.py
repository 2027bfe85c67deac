"""The platforms a play runs on, and the context each gives the play.

A play is a test function taking `ctx`; tests/conftest.py runs it once per
platform (a pytest parameter) with the context made here from the build
folder of that platform (tests/conftest.py's BuildInfo, read from the
test-build.json that CMake writes there):

  desktop          the Linux game on its own Xvfb (GameSession)
  wine             the Windows game under Wine, on its own Xvfb, each game in a
                   Wine prefix of its own copied from the build's template
  browser          the page in headless Chromium (GamePage), keys from a keyboard
  touch-sideways   the page on a touch screen held sideways, keys through the
  touch-upright    touch pad beside the game, or under it held upright
  browser-60hz     the page on a display of 60, 120 or 144 refreshes a second
  browser-120hz
  browser-144hz
  pad-dpad         the page with a gamepad (stand_in_pad.py): keys through its
  pad-stick        d-pad, or its left stick, and its bottom face button

Every context offers game(name, **options), a `with` block around one game,
curve_game(case) for the curve plays, line_end (how the game's printed lines
end there) and platform (the name above).
"""

import contextlib
import os
import shutil
import tempfile

from . import game_page
from .checks import check
from .game_session import GameSession, NativeLauncher, prepare_workdir
from .wine_launcher import WineLauncher

# Which build folder's platform (test-build.json's "platform") each runs on.
BUILD_OF = {
    "desktop": "desktop",
    "wine": "windows",
    "browser": "web",
    "touch-sideways": "web",
    "touch-upright": "web",
    "browser-60hz": "web",
    "browser-120hz": "web",
    "browser-144hz": "web",
    "pad-dpad": "web",
    "pad-stick": "web",
}
# Where a play runs unless it is marked otherwise (tests/conftest.py's marks).
DEFAULT = ("desktop", "wine", "browser")

# Where the page shows the canvas at 1000 x 600 on a touch screen. Sideways,
# the pad's columns (Left and Right, 56 px each, and Punch, 72 px) and the
# page's 8-px gaps and edges take 224 px beside it and 8 px above and below;
# 2 px more in height, since a height of exactly 600 limits the width to
# 600 x 5 / 3, which Chromium's arithmetic makes a hair under 1000. Upright
# (a screen no wider than high), the canvas goes across the width.
TOUCH_VIEWPORTS = {"sideways": (1224, 618), "upright": (1000, 1000)}


class DesktopContext:
    """The game as a program under Xvfb: natively, or under Wine where
    `wine` holds (wine_run.sh, wine64, the prefix template, report_exit.exe)."""

    def __init__(self, build, platform="desktop", wine=None):
        self.build = build
        self.platform = platform
        self.binary = build.game
        self.assets = build.assets
        self.artifacts = build.artifacts
        self.wine = wine
        self.line_end = (WineLauncher if wine else NativeLauncher).line_end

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


class PageContext:
    """The game's page in a headless Chromium of its own, with options that
    every game of this context gets (touch, a viewport, a display rate)."""

    line_end = b"\n"

    def __init__(self, build, platform="browser", prefix="", **options):
        self.build = build
        self.platform = platform
        self.prefix = prefix
        self.options = options

    def no_curve_page(self):
        return getattr(self.build, "no_curve_page", None) or os.path.join(self.build.game_dir, "no-curve")

    def game(self, name, page_dir=None, replace=None, **kw):
        # A page's files are built into it: it cannot be given others.
        check(not replace, "a page cannot be given other files (%r)" % sorted(replace or ()))
        return game_page.GamePage(page_dir or self.build.game_dir, self.build.assets, artifacts=self.build.artifacts,
                                  name=self.prefix + name, **dict(self.options, **kw))

    @contextlib.contextmanager
    def curve_game(self, case):
        """The page with its Grow.curve, or the page built without one."""
        page = self.no_curve_page() if case == "curve_missing" else self.build.game_dir
        with self.game(case.replace("_", "-"), page_dir=page) as game:
            yield game


def context(platform, build, wine_template=None):
    """The context of `platform` on `build`; a Wine context also needs the
    prefix template that its sessions copy (made before, see conftest)."""
    if platform == "desktop":
        return DesktopContext(build)
    if platform == "wine":
        return DesktopContext(build, "wine", (build.wine_run, build.wine64, wine_template, build.report_exit))
    if platform == "browser":
        return PageContext(build)
    if platform.startswith("touch-"):
        held = platform[len("touch-"):]
        return PageContext(build, platform, "touch-%s-" % held, touch=True, viewport=TOUCH_VIEWPORTS[held])
    if platform.startswith("pad-"):
        return PageContext(build, platform, platform + "-", pad=platform[len("pad-"):])
    if platform.startswith("browser-") and platform.endswith("hz"):
        hz = int(platform[len("browser-"):-2])
        return PageContext(build, platform, "%dhz-" % hz, display_hz=hz)
    raise ValueError("unknown platform %r" % platform)
