#!/usr/bin/python3
"""The browser driver's key lanes (harness.browser.KeyLanes) on stand-in
sessions that answer when the test lets them: a key event goes out while
the answer to the one before is still awaited, so that a late answer to a
press never holds up its release (which would stretch the hold on the
page); a failed dispatch is reported; and when every lane waits, the next
event waits for the first one free, and says so. A fault here would let a
slow browser stretch every held key in every browser test, or hide a
failed key event.

    PYTHONPATH=tests:tools/web:tools/sprites /usr/bin/python3 tests/harness_unit/key_lanes_tests.py
"""

import sys
import threading
import unittest

from selenium.common.exceptions import WebDriverException

from harness.browser import MAX_KEY_LANES, BrowserError, KeyLanes

# A failsafe only: every wait below is for something the test has already
# made happen, or is about to.
SURE = 30.0


class Lane:
    """A stand-in session: execute() records the key event it was given, then
    answers once `answer` is set (at once when the lane is made open), or
    raises `error`."""

    def __init__(self, log, open_=True, error=None):
        self.log = log
        self.answer = threading.Event()
        if open_:
            self.answer.set()
        self.error = error
        self.got = threading.Event()
        self.quit_called = False

    def execute(self, command, params):
        assert command == "executeCdpCommand" and params["cmd"] == "Input.dispatchKeyEvent", (command, params)
        event = params["params"]
        self.log.append((self, event["type"], event["key"]))
        self.got.set()
        if not self.answer.wait(SURE):
            raise AssertionError("the test never let this lane answer")
        if self.error:
            raise self.error

    def quit(self):
        self.quit_called = True


class Lanes(unittest.TestCase):
    def make(self, **lane_kw):
        self.log = []
        self.made = []
        self.notes = []
        self.noted = threading.Event()

        def attach():
            lane = Lane(self.log, **lane_kw)
            self.made.append(lane)
            return lane

        def note(text):
            self.notes.append(text)
            self.noted.set()

        self.lanes = KeyLanes(attach, note=note)
        return self.lanes

    def wait_got(self, lane):
        self.assertTrue(lane.got.wait(SURE), "the lane was given no key event")

    def test_release_goes_out_while_the_press_awaits_its_answer(self):
        lanes = self.make(open_=False)
        lanes.send("down", "ArrowRight")
        self.wait_got(self.made[0])
        lanes.send("up", "ArrowRight")
        self.wait_got(self.made[1])
        self.assertEqual([(kind, key) for _, kind, key in self.log],
                         [("rawKeyDown", "ArrowRight"), ("keyUp", "ArrowRight")])
        self.assertFalse(lanes.settle(0.0), "settle() says both were answered, though neither was")
        for lane in self.made:
            lane.answer.set()
        self.assertTrue(lanes.settle(SURE))
        self.assertEqual(lanes.sent, 2)

    def test_a_free_lane_is_used_again_before_another_is_attached(self):
        lanes = self.make()
        for kind in ("down", "up", "down", "up", "down", "up"):
            lanes.send(kind, "Space")
            self.assertTrue(lanes.settle(SURE))
        self.assertEqual(lanes.lanes(), 2, "lanes were attached though the first two were free")
        self.assertEqual([kind for _, kind, _ in self.log], ["keyDown", "keyUp"] * 3)

    def test_a_failed_dispatch_is_reported(self):
        cases = [
            # (what the lane raises, the text the BrowserError must hold)
            (WebDriverException("no such window"), "no such window"),
            (ConnectionResetError("connection reset"), "connection reset"),
        ]
        for error, text in cases:
            with self.subTest(error=error):
                lanes = self.make(error=error)
                lanes.send("down", "ArrowLeft")
                with self.assertRaisesRegex(BrowserError, text):
                    lanes.settle(SURE)
                with self.assertRaisesRegex(BrowserError, "down of ArrowLeft"):
                    lanes.send("up", "ArrowLeft")

    def test_when_every_lane_waits_the_next_event_waits_for_the_first_free(self):
        lanes = self.make(open_=False)
        for i in range(MAX_KEY_LANES):
            lanes.send("down" if i % 2 == 0 else "up", "ArrowRight")
            self.wait_got(self.made[i])
        self.assertEqual(len(self.made), MAX_KEY_LANES)
        late = threading.Thread(target=lanes.send, args=("down", "ArrowLeft"))
        late.start()
        self.assertTrue(self.noted.wait(SURE), "the event that found every lane waiting said nothing")
        self.assertIn("all %d key lanes wait" % MAX_KEY_LANES, self.notes[0])
        self.made[3].got.clear()
        self.made[3].answer.set()
        late.join(SURE)
        self.assertFalse(late.is_alive(), "the event did not go out once a lane was free")
        self.wait_got(self.made[3])
        self.assertEqual(self.log[-1][0], self.made[3], "the event went out on a lane that was still waiting")
        self.assertEqual(self.log[-1][1:], ("rawKeyDown", "ArrowLeft"))
        self.assertEqual(len(self.made), MAX_KEY_LANES, "a lane was attached beyond MAX_KEY_LANES")
        for lane in self.made:
            lane.answer.set()
        self.assertTrue(lanes.settle(SURE))

    def test_close_ends_the_free_lanes_only(self):
        lanes = self.make(open_=False)
        lanes.send("down", "Space")
        self.wait_got(self.made[0])
        lanes.close()
        self.assertEqual([lane.quit_called for lane in self.made], [False, True])
        self.made[0].answer.set()
        self.assertTrue(lanes.settle(SURE))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
