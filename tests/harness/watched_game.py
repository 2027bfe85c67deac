"""What a driven game does alike on the desktop (game_session.GameSession:
the game under Xvfb) and in a browser (game_page.GamePage: its page in
headless Chromium), once it can take a screenshot: its lifetime as a
context manager, reading a screenshot's scene, waiting for a clear view of
the hen, and saving screenshots for a test's artifacts."""

import os
import time

from .errors import HarnessError, NoClearView
from .scene import SpriteInfo, find_scene, not_drawn_reason


class WatchedGame:
    """A running game watched through its screenshots. A subclass has
    start() (returns self once the game has drawn its first frame), stop()
    (ends everything start() began; safe to call more than once),
    on_failure() (leaves what tells a failure's cause),
    screenshot(newer_than=None) and wait_frames(since).

    assets_dir: the game's shipped assets, whose sheets tell the hen and the
    coins apart (sprites). artifacts: a folder for saved screenshots, or
    None to save none; name: the prefix of their file names."""

    # Seconds between two looks while waiting for a clear view of the hen.
    look_pause = 0.05
    # A reading of the session's clock (the one screenshots' times are on)
    # taken before the game's clock started: the game has run for no longer
    # than a screenshot's taken_at less this.
    launched_at = 0.0

    def __init__(self, assets_dir, artifacts, name):
        self.assets_dir = os.path.abspath(assets_dir)
        self.artifacts = artifacts
        self.name = name
        self.sprites = SpriteInfo(self.assets_dir)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.on_failure()
            self.stop()
            raise

    def __exit__(self, exc_type, exc, tb):
        try:
            if exc_type is not None:
                self.on_failure()
        finally:
            self.stop()
        return False

    def first_drawn(self, sprites, since, timeout, view, not_yet, drawn_reason=None):
        """Screenshots until one shows a frame the game drew (scene's
        not_drawn_reason, with `sprites` to find the hen at its start, or
        None) and not_yet() says nothing more is missing (it returns what
        is, or None); returns that screenshot. HarnessError, naming the
        `view` ("window", "canvas") and the last screenshot's trouble, when
        none did within `timeout` seconds of `since` (time.monotonic()).
        drawn_reason(img), when given, stands for not_drawn_reason: the
        first frame of another program than the game."""
        if drawn_reason is None:
            drawn_reason = lambda img: not_drawn_reason(img, sprites)
        deadline = since + timeout
        while True:
            img = self.screenshot()
            reason = drawn_reason(img) or not_yet()
            if reason is None:
                return img
            if time.monotonic() > deadline:
                self.save(img, "no-frame")
                raise HarnessError("the %s showed no frame drawn by the game within %.0f s; last screenshot: %s" %
                                   (view, timeout, reason))
            time.sleep(0.05)

    def scene(self, img=None):
        """Find the hen and the coins in a screenshot (a new one if None)."""
        return find_scene(img if img is not None else self.screenshot(), self.sprites)

    def clean_hen(self, timeout=5.0, settle=None, newer_than=None, looks=None):
        """Screenshots until one shows the hen clear of every coin; returns
        (image, scene). `settle`, if given, is a predicate on the hen's Box
        that must also hold; newer_than as for screenshot; `looks`, if
        given, a list that gets the scene of every screenshot taken.
        NoClearView when none did within `timeout` seconds of wall time,
        counted from the first screenshot (after the wait for frames newer
        than newer_than)."""
        if newer_than is not None:
            self.wait_frames(newer_than)
        deadline = time.monotonic() + timeout
        last = None
        while True:
            img = self.screenshot(newer_than=newer_than)
            sc = self.scene(img)
            last = sc
            if looks is not None:
                looks.append(sc)
            if sc.hen is not None and sc.hen_clean and (settle is None or settle(sc.hen)):
                return img, sc
            if time.monotonic() > deadline:
                raise NoClearView("no clear view of the hen within %.0f s; last scene: %r" % (timeout, last))
            time.sleep(self.look_pause)

    def save(self, img, label):
        """Save a screenshot into the artifacts folder as <name>-<label>.png;
        returns its path (None without an artifacts folder)."""
        if not self.artifacts:
            return None
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, "%s-%s.png" % (self.name, label))
        img.save_png(path)
        return path
