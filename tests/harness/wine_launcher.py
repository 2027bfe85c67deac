"""Running a Windows build of the game under Wine: WineLauncher starts each
session's game in a Wine prefix of its own, copied from a template that
make_wine_prefix makes once per build folder.

VORRINDEL_E2E_KEEP: when this environment variable is set (to anything,
even empty), WineLauncher.end() leaves the session's copy of the prefix
where it was made, in TEMPLATE.sessions/session-XXXXXXXX/prefix beside the
template (build/windows/e2e-wine-prefix.sessions/ for the Windows build's
tests), instead of removing it: set it to look at the registry and the
files a Windows run left in its prefix. Wine's processes are still ended.
The tests never remove a kept copy; delete the .sessions folder by hand.
GameSession reads the same variable for the session's own folder (see
game_session.py).
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import psutil

from .log import log
from .errors import HarnessError
from .processes import end_process, run_tool
from .pulse import no_sound_env


class WineLauncher:
    """Starts a Windows build of the game under Wine, through wine_run.sh
    (the script that runs the build's Windows test programs and sets Wine's
    environment), in a Wine prefix of the session's own, copied from
    `template` (a prefix made once for the build folder; see
    make_wine_prefix). A prefix of its own gives the session a wineserver of
    its own, so that ending it waits for no other test and no test sees
    another's registry.

    Where Wine differs from a native run, and what the session does:
      - The exit status of Wine's loader is not reliably the game's exit
        code (see report_exit.c): the game runs as the child of
        report_exit.exe, which writes the code the game returned to a file,
        and exit_code() reads it from there.
      - Wine draws the frames into an X window inside the game's top-level
        window; the presents are counted there (drawn_window). What
        frame_counter says of presents and polls holds as on Linux: Wine's
        OpenGL is the machine's Mesa, in the game's process, presenting
        through MIT-SHM and waiting for the server as for a native game, and
        Wine's X driver reads the key events when the game polls its window
        messages, once a frame.
      - Wine starts processes of its own for a prefix (wineserver,
        services.exe, explorer.exe, ...) that outlive the game, and some hold
        X connections to the session's display: end() kills all of them and
        waits until they are gone, and only then may the X server stop (one
        stopped under Wine's feet has left the next game's window black).
      - Every line end on the game's standard output is CR LF (line_end).
      - Starting and closing take longer (window_timeout, exit_timeout)."""

    line_end = b"\r\n"
    # Wine starts its own processes before the game's window can appear, and
    # takes about 2 s to close that window (in the game's CloseWindow) before
    # the game ends.
    window_timeout = 60.0
    exit_timeout = 30.0
    # Windows' own program files in a prefix, 670 of its 700 MB: Wine only
    # ever reads them (a run writes nothing in a prefix but the registry
    # files), so a session's prefix shares them with the template through
    # hard links and copies only the rest. Copying them too would write
    # 700 MB per session, and a dozen sessions doing that at once stall the
    # whole machine on its disk.
    SHARED = (os.path.join("drive_c", "windows", "system32"), os.path.join("drive_c", "windows", "winsxs"))

    def __init__(self, wine_run, wine64, template, report_exit):
        self.wine_run = os.path.abspath(wine_run)
        self.wine64 = os.path.abspath(wine64)
        self.template = os.path.abspath(template)
        self.report_exit = os.path.abspath(report_exit)
        self.wineserver = wineserver_beside(self.wine64)
        self.folder = None
        self.prefix = None
        self.code_file = None

    def prepare(self, tmp):
        if not os.path.isfile(os.path.join(self.template, "system.reg")):
            raise HarnessError("there is no Wine prefix at %s to copy (e2e_tests.py wine_prefix makes it)" %
                               self.template)
        # Beside the template, on its file system, for the hard links.
        sessions = self.template + ".sessions"
        os.makedirs(sessions, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix="session-", dir=sessions)
        self.prefix = os.path.join(self.folder, "prefix")
        self.code_file = os.path.join(tmp, "exit-code")

        def link_or_copy(src, dst):
            if os.path.relpath(src, self.template).startswith(tuple(d + os.sep for d in self.SHARED)):
                os.link(src, dst)
            else:
                shutil.copy2(src, dst)

        shutil.copytree(self.template, self.prefix, symlinks=True, copy_function=link_or_copy)

    def command(self, binary):
        return [self.wine_run, self.prefix, self.report_exit, windows_path(self.code_file), windows_path(binary)]

    def env(self, env):
        env = dict(env)
        env["WINE64"] = self.wine64
        return env

    def exit_code(self, proc):
        """The exit code the game returned, as report_exit.exe wrote it; the
        loader's own status when there is none (the game, or report_exit.exe,
        was killed)."""
        try:
            with open(self.code_file) as f:
                code = int(f.read())
        except (OSError, ValueError):
            return proc.returncode
        # An NTSTATUS such as 0xC0000005 (a crash) reads as negative, as
        # a native program killed by a signal does.
        return code - (1 << 32) if code >= 1 << 31 else code

    def drawn_window(self, session, timeout=10.0):
        """Wine draws the game's OpenGL frames into an X window of its own
        inside the game's top-level window (the Win32 client area), not into
        the top-level. The top-level reports that drawing too (DAMAGE counts
        what its children draw), but would also report any drawing of
        Wine's own on it; the child has nothing but the game's buffer swaps,
        so the presents are counted there. Wine makes it before it maps the
        top-level, so it is there once the window is found."""
        deadline = time.monotonic() + timeout
        while True:
            children = session.xd.children(session.window)
            for child, width, height in children:
                if (width, height) == session.size:
                    log("Wine draws into X window %d inside the game's window" % child)
                    return child
            if time.monotonic() > deadline:
                raise HarnessError("no child window of the game's size inside window %d within %.0f s: %s" %
                                   (session.window, timeout, ", ".join("%d (%dx%d)" % c for c in children)))
            time.sleep(0.1)

    def processes(self):
        """Pids of the live processes that run with this prefix."""
        found = []
        for process in psutil.process_iter():
            try:
                # A zombie's environment reads empty: it runs nothing any more.
                if process.environ().get("WINEPREFIX") == self.prefix:
                    found.append(process.pid)
            except psutil.Error:
                continue  # gone, or not ours
        return found

    def end(self, proc, timeout=30.0):
        if self.prefix is None or not os.path.isdir(self.prefix):
            return  # never started, or ended already
        env = dict(os.environ)
        env["WINEPREFIX"] = self.prefix
        try:
            # The game, if it still runs, and Wine's own processes of the
            # prefix (which would end by themselves only some seconds after
            # the game): all ended by the prefix's wineserver.
            run_tool([self.wineserver, "-k"], env, timeout, check=False)
            if proc is not None:
                try:
                    proc.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    log("the game (pid %d) outlived wineserver -k; killing it" % proc.pid)
                    end_process(proc, "game")
            run_tool([self.wineserver, "-w"], env, timeout, check=False)
            # Processes of the prefix that its server no longer knew of would
            # still hold the display: kill them, wait until they are gone,
            # and fail the session, as it left something running.
            left = self.processes()
            if left:
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                deadline = time.monotonic() + timeout
                while self.processes() and time.monotonic() < deadline:
                    time.sleep(0.05)
                raise HarnessError("Wine processes of prefix %s still ran after wineserver -k and -w: %s" %
                                   (self.prefix, left))
            log("Wine's processes of the prefix ended")
            self.remove_server_folder()
        finally:
            # VORRINDEL_E2E_KEEP keeps the prefix (see the module's doc).
            if os.environ.get("VORRINDEL_E2E_KEEP") is None:
                shutil.rmtree(self.folder, ignore_errors=True)

    def remove_server_folder(self):
        """Remove the folder, named after the prefix's device and inode,
        where its wineserver kept its lock (and its socket while it ran),
        which Wine leaves behind: one per session would pile up. It is
        /tmp/.wine-UID/server-DEV-INODE, or with Debian's Wine
        /tmp/NAME/server-DEV-INODE, NAME read from the prefix's file
        "wineserver". Only a folder that holds nothing but the lock goes."""
        st = os.stat(self.prefix)
        bases = ["/tmp/.wine-%d" % os.getuid()]
        try:
            with open(os.path.join(self.prefix, "wineserver")) as f:
                bases.append(os.path.join("/tmp", f.read().strip()))
        except OSError:
            pass
        for base in bases:
            folder = os.path.join(base, "server-%x-%x" % (st.st_dev, st.st_ino))
            try:
                if os.listdir(folder) == ["lock"]:
                    shutil.rmtree(folder)
            except OSError:
                pass


def wineserver_beside(wine64):
    """The wineserver of the Wine whose 64-bit loader is `wine64`: the one
    beside it, where wine_run.sh looks for it too."""
    return os.path.join(os.path.dirname(os.path.abspath(wine64)), "wineserver")


def windows_path(path):
    """How a Windows program under Wine names a file of this machine: drive
    Z: of every Wine prefix is the root folder."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_wine_prefix(wine_run, wine64, prefix, timeout=300.0):
    """Make the Wine prefix that WineLauncher sessions copy, or bring it up
    to date: wine_run.sh makes it when it is missing, and starting a program
    in it makes Wine update it if Wine itself changed since (which every copy
    would otherwise do again at its game's start). Returns once the prefix's
    wineserver has ended, so that no copy catches it half written. Without
    a display: a Wine dialog must not pop up on the user's screen."""
    env = dict(os.environ)
    env["WINE64"] = os.path.abspath(wine64)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    # Nor a sound server or card: as for every game (pulse.no_sound_env).
    sound = tempfile.mkdtemp(prefix="vorrindel-wine-prefix-")
    try:
        env = no_sound_env(env, sound)
        p = run_tool([os.path.abspath(wine_run), os.path.abspath(prefix), "cmd.exe", "/c", "exit 0"], env, timeout,
                     check=False)
        env["WINEPREFIX"] = os.path.abspath(prefix)
        run_tool([wineserver_beside(wine64), "-w"], env, timeout)
    finally:
        shutil.rmtree(sound, ignore_errors=True)
    if p.returncode != 0:
        raise HarnessError("a program in the Wine prefix %s ended with code %d: %s" %
                           (prefix, p.returncode, (p.stdout + p.stderr).decode(errors="replace").strip()[-2000:]))
