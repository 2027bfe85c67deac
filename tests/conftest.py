"""What every Python test shares: the build folders under test, the platform
each play runs on, the programs a test needs, and a play run again when a
falling coin spoiled its measurement.

    /usr/bin/python3 -m pytest --build build            the Linux build's tests
    /usr/bin/python3 -m pytest --build build/web        the page's tests
    /usr/bin/python3 -m pytest -k hen_walk              the walk on every platform built

--build names a build folder (CMake writes test-build.json there, saying
which platform it is for and where its programs are); it may be given more
than once. Without it, the build folders that tools/test.sh and the presets
use (build, build/windows, build/web) are taken where they exist, and a test
of a platform with no build is skipped; with it, the tests of platforms
that were not named are deselected. A test that takes `ctx` is a play, run
once per platform: desktop, wine and browser unless its marks say otherwise
(harness/platforms.py lists them all). A test that takes no `ctx` belongs to
the Linux build (it may need none: the harness's own tests, the checks of
the repository).
"""

import json
import os
import signal
import subprocess
import types

import pytest
from filelock import FileLock

from harness import platforms
from harness.checks import Retry
from harness.needs import missing, need_programs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The build folders the scripts use (CMakePresets.json), by platform.
STANDARD_BUILDS = ("build", "build/windows", "build/web")
# Runs a test is given when a falling coin gets in the way (Retry).
ATTEMPTS = 3
# Where a play runs unless marked otherwise; the time it may take, by platform (a cap for a
# stuck game or browser, not a measure: a play takes seconds on an idle machine).
TIMEOUTS = {"desktop": 120, "windows": 180, "web": 300}
# What a run makes once for all its tests, in the build folder (once()).
ONCE = ("wine-prefix", "packages")


def pytest_configure(config):
    config.addinivalue_line("markers", "platforms(*names): the only platforms a play runs on")
    config.addinivalue_line("markers", "also_on(*names): platforms a play runs on besides the usual ones")
    config.addinivalue_line("markers", "not_on(*names, reason): platforms a play cannot run on, and why")
    config.addinivalue_line("markers", "attempts(n): runs allowed when a falling coin gets in the way")
    config.vorrindel_builds, config.vorrindel_named = read_builds(config.getoption("build"))
    if not hasattr(config, "workerinput"):
        # What once() made in an earlier run is made again in this one (a Wine prefix or
        # packages of an older build must not pass for this one's); cleared before any
        # xdist worker starts.
        for build in config.vorrindel_builds.values():
            for name in ONCE:
                path = os.path.join(build.build_dir, ".%s.done" % name)
                if os.path.exists(path):
                    os.remove(path)
    # A test ended by SIGTERM ends through its fixtures' clean-up, as on Ctrl-C.
    signal.signal(signal.SIGTERM, lambda signum, frame: pytest.exit("terminated by SIGTERM", returncode=1))


def read_builds(named):
    """{platform: BuildInfo} from the folders named with --build (an error
    for a folder without test-build.json), else from the standard folders
    that have one; and whether folders were named."""
    folders = named or [os.path.join(ROOT, b) for b in STANDARD_BUILDS]
    builds = {}
    for folder in folders:
        path = os.path.join(folder, "test-build.json")
        if not os.path.isfile(path):
            if named:
                raise pytest.UsageError("%s is not a configured build folder (no test-build.json)" % folder)
            continue
        with open(path) as f:
            info = types.SimpleNamespace(**json.load(f))
        info.e2e = info.e2e in ("1", "ON", "TRUE", True)
        builds.setdefault(info.platform, info)
    return builds, bool(named)


def play_platforms(metafunc):
    """The platforms a play runs on, from its marks."""
    node = metafunc.definition
    only = node.get_closest_marker("platforms")
    names = list(only.args) if only else list(platforms.DEFAULT)
    for mark in node.iter_markers("also_on"):
        names += [n for n in mark.args if n not in names]
    for mark in node.iter_markers("not_on"):
        names = [n for n in names if n not in mark.args]
    return names


def pytest_generate_tests(metafunc):
    if "ctx" in metafunc.fixturenames:
        names = play_platforms(metafunc)
        metafunc.parametrize("ctx", names, ids=names, indirect=True)


def item_platform(item):
    """The build platform an item needs: its play's, else the Linux build's."""
    callspec = getattr(item, "callspec", None)
    if callspec is not None and "ctx" in callspec.params:
        return platforms.BUILD_OF[callspec.params["ctx"]]
    return "desktop"


def pytest_collection_modifyitems(config, items):
    """Tests of platforms that were not named with --build are deselected;
    every play gets its platform's time limit unless it has its own."""
    keep, drop = [], []
    for item in items:
        platform = item_platform(item)
        if config.vorrindel_named and platform not in config.vorrindel_builds:
            drop.append(item)
            continue
        if item.get_closest_marker("timeout") is None:
            item.add_marker(pytest.mark.timeout(TIMEOUTS[platform]))
        keep.append(item)
    if drop:
        config.hook.pytest_deselected(items=drop)
        items[:] = keep


@pytest.hookimpl(tryfirst=True)
def pytest_pyfunc_call(pyfuncitem):
    """Run the test again, in a new game, while a falling coin spoils its
    measurements (Retry), at most ATTEMPTS times (or its attempts mark's)."""
    mark = pyfuncitem.get_closest_marker("attempts")
    attempts = mark.args[0] if mark else ATTEMPTS
    args = {name: pyfuncitem.funcargs[name] for name in pyfuncitem._fixtureinfo.argnames}
    reason = None
    for attempt in range(1, attempts + 1):
        try:
            pyfuncitem.obj(**args)
            return True
        except Retry as e:
            reason = str(e)
            print("attempt %d of %d: a coin got in the way (%s)" % (attempt, attempts, e))
    pytest.fail("a coin got in the way in all %d attempts, last: %s" % (attempts, reason), pytrace=False)


# ----------------------------------------------------------------------------
# What a test needs


def need_build(config, platform, *fields):
    """The BuildInfo of `platform`'s build, with each of `fields` set."""
    build = config.vorrindel_builds.get(platform)
    if build is None:
        pytest.skip("no %s build (configure one: cmake --preset %s)" % (platform, {
            "desktop": "release", "windows": "windows", "web": "web"}[platform]))
    absent = [f for f in fields if not getattr(build, f, None)]
    if absent:
        pytest.skip("the %s build in %s has no %s" % (platform, build.build_dir, ", ".join(absent)))
    return build


def once(build, name, make):
    """Run make() for `build` once, whichever test of whichever pytest
    worker (xdist) asks first; the others wait for it: a lock file in the
    build folder, held while it runs, and a done file after it succeeded."""
    done = os.path.join(build.build_dir, ".%s.done" % name)
    with FileLock(os.path.join(build.build_dir, ".%s.lock" % name)):
        if not os.path.exists(done):
            make()
            with open(done, "w"):
                pass


@pytest.fixture
def desktop_build(request):
    """The Linux build under test."""
    return need_build(request.config, "desktop")


@pytest.fixture
def e2e_build(request):
    """The Linux build, for a test of the real game under Xvfb."""
    build = need_build(request.config, "desktop", "game")
    if not build.e2e:
        pytest.skip("the build in %s has the window tests off (VORRINDEL_E2E)" % build.build_dir)
    need_programs("Xvfb")
    return build


def wine_template(build):
    """The Wine prefix that every Wine session copies, made or brought up
    to date once per run (see make_wine_prefix)."""
    from harness.wine_launcher import make_wine_prefix

    need_programs(build.wine64)
    once(build, "wine-prefix", lambda: make_wine_prefix(build.wine_run, build.wine64, build.wine_prefix_template))
    return build.wine_prefix_template


@pytest.fixture
def ctx(request):
    """The context a play opens its games with, on the platform of this
    parameter (harness/platforms.py)."""
    platform = request.param
    kind = platforms.BUILD_OF[platform]
    if kind == "web":
        build = need_build(request.config, "web", "game_dir")
        from harness import browser

        why = browser.missing()
        if why:
            missing(why)
        return platforms.context(platform, build)
    build = need_build(request.config, kind, "game")
    if not build.e2e:
        pytest.skip("the build in %s has the window tests off (VORRINDEL_E2E)" % build.build_dir)
    need_programs("Xvfb")
    if platform == "wine":
        return platforms.context(platform, build, wine_template(build))
    return platforms.context(platform, build)


@pytest.fixture
def packages(request):
    """The Linux build's packages (the .deb and the .tar.gz), made with
    cpack once per run; the BuildInfo with their paths."""
    build = need_build(request.config, "desktop", "deb")
    need_programs("dpkg-deb")

    def make():
        subprocess.run([build.cpack, "--config", build.cpack_config, "-B", os.path.dirname(build.deb)], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    once(build, "packages", make)
    return build
