"""The harness's one DevTools connection to a page (harness.devtools and
harness.tab) on a stand-in page that answers when the test lets it
(stand_in_devtools.py): a key event goes out and is answered while a
screenshot's answer is still awaited, so that a slow answer never holds up
a key's release (which would stretch the hold on the page); answers that
come in any order reach their own callers; a failed key event sent without
waiting is reported; a page that crashed, was detached or went away fails
every call at once instead of at the calls' timeout; navigate() waits for
its own document's load, not the one left behind; and what the page said
(console, exceptions, the browser's log) reads as the page said it. A fault
here would let a slow browser stretch every held key in every browser test,
hide a failed key event, judge a page before it loaded, or garble the
game's output that the plays compare.

    /usr/bin/python3 -m pytest tests/harness_unit/devtools_tests.py
"""

import base64
import threading
import unittest

from harness.devtools import BrowserError, DevTools
from harness.stand_in_devtools import SURE, StandInPage
from harness.tab import Tab


class Running:
    """fn() run on a thread of its own: `result` or `error` once it ended."""

    def __init__(self, fn):
        self.result = self.error = None
        self.thread = threading.Thread(target=self._run, args=(fn,), daemon=True)
        self.thread.start()

    def _run(self, fn):
        try:
            self.result = fn()
        except BaseException as e:
            self.error = e

    def join(self, timeout=SURE):
        self.thread.join(timeout)
        assert not self.thread.is_alive(), "the call never returned"
        return self


class OnStandIn(unittest.TestCase):
    def setUp(self):
        self.page = StandInPage()
        self.devtools = DevTools(self.page.url)
        self.tab = Tab(self.devtools)

    def tearDown(self):
        self.devtools.close()
        self.page.close()


class InFlight(OnStandIn):
    def test_key_release_goes_out_while_a_screenshot_awaits_its_answer(self):
        self.page.hold("Page.captureScreenshot")
        capture = Running(lambda: self.tab.capture((0, 0, 10, 10)))
        shot = self.page.wait_for("Page.captureScreenshot")
        # Sent without waiting, and answered at once, while the screenshot
        # is still unanswered (on a thread, so that a send that waits for
        # the screenshot fails the test rather than hanging it).
        Running(lambda: self.tab.send_key("up", "ArrowRight")).join()
        release = self.page.wait_for("Input.dispatchKeyEvent")
        self.assertEqual((release["params"]["type"], release["params"]["key"]), ("keyUp", "ArrowRight"))
        self.assertTrue(self.tab.wait_answers(SURE), "the release's answer never reached the tab")
        # And a key sent waiting for its answer gets it.
        Running(lambda: self.tab.key("down", "Space")).join()
        self.assertTrue(capture.thread.is_alive(), "the screenshot returned before it was answered")
        self.page.answer(shot, {"data": base64.b64encode(b"a png").decode()})
        self.assertEqual(capture.join().result, b"a png")

    def test_answers_in_any_order_reach_their_callers(self):
        self.page.hold("Runtime.evaluate")
        expressions = ("1", "2", "3")
        calls = [Running(lambda e=e: self.tab.evaluate(e)) for e in expressions]
        asked = [self.page.wait_for("Runtime.evaluate", n) for n in (1, 2, 3)]
        for command in reversed(asked):
            self.page.answer(command, {"result": {"type": "string", "value": "of " + command["params"]["expression"]}})
        # The three threads' commands reach the page in whatever order they
        # ran: each caller gets the answer to its own expression.
        for call, expression in zip(calls, expressions):
            self.assertEqual(call.join().result, "of " + expression)

    def test_failed_input_sent_without_waiting_raises_later(self):
        self.page.hold("Input.dispatchKeyEvent")
        self.tab.send_key("down", "ArrowLeft")
        self.assertFalse(self.tab.wait_answers(0.0), "wait_answers() says the press was answered, though it was not")
        press = self.page.wait_for("Input.dispatchKeyEvent")
        self.page.answer(press, error="no page to send it to")
        with self.assertRaisesRegex(BrowserError, "down of ArrowLeft.*no page to send it to"):
            self.tab.wait_answers(SURE)
        with self.assertRaisesRegex(BrowserError, "down of ArrowLeft"):
            self.tab.send_key("up", "ArrowLeft")
        self.assertEqual(len(self.page.of("Input.dispatchKeyEvent")), 1, "a key went out after a failed one")


class DeadPage(unittest.TestCase):
    # How the page goes: what the stand-in does, and what the errors say.
    CASES = (
        ("crashed", lambda page: page.event("Inspector.targetCrashed"), "crashed"),
        ("detached", lambda page: page.event("Inspector.detached", {"reason": "target_closed"}), "target_closed"),
        ("gone", lambda page: page.drop(), "closed the DevTools connection|connection failed"),
    )

    def test_every_call_fails_at_once(self):
        for name, end, text in self.CASES:
            with self.subTest(name):
                page = StandInPage()
                devtools = DevTools(page.url)
                try:
                    tab = Tab(devtools)
                    page.hold("Runtime.evaluate", "Input.dispatchKeyEvent")
                    tab.send_key("down", "Space")
                    waiting = Running(lambda: tab.evaluate("1"))
                    page.wait_for("Runtime.evaluate")
                    page.wait_for("Input.dispatchKeyEvent")
                    end(page)
                    self.assertRegex(str(waiting.join().error), text)
                    with self.assertRaisesRegex(BrowserError, text):
                        tab.wait_answers(SURE)
                    with self.assertRaisesRegex(BrowserError, text):
                        tab.evaluate("2")
                    with self.assertRaisesRegex(BrowserError, text):
                        tab.navigate("http://127.0.0.1:1/")
                    if name == "crashed":
                        self.assertIn("browser error: the page crashed", tab.console_text())
                finally:
                    devtools.close()
                    page.close()


class Navigation(OnStandIn):
    def lifecycle(self, loader, name):
        self.page.event("Page.lifecycleEvent", {"frameId": "F", "loaderId": loader, "name": name})

    def test_waits_for_its_own_documents_load(self):
        self.page.hold("Page.navigate")
        going = Running(lambda: self.tab.navigate("http://127.0.0.1:8000/index.html"))
        asked = self.page.wait_for("Page.navigate")
        # The document left behind finishes loading just as the new one starts.
        self.lifecycle("OLD", "load")
        self.page.answer(asked, {"frameId": "F", "loaderId": "NEW"})
        self.lifecycle("NEW", "DOMContentLoaded")
        going.thread.join(0.5)
        self.assertTrue(going.thread.is_alive(), "navigate() returned before its document's load")
        self.lifecycle("NEW", "load")
        self.assertEqual(going.join().result["loaderId"], "NEW")
        self.assertIsNone(going.error)

    def test_failed_navigation_raises(self):
        self.page.hold("Page.navigate")
        going = Running(lambda: self.tab.navigate("http://127.0.0.1:1/"))
        self.page.answer(self.page.wait_for("Page.navigate"), {"frameId": "F", "errorText": "net::ERR_UNSAFE_PORT"})
        self.assertRegex(str(going.join().error), "ERR_UNSAFE_PORT")


def string(text):
    return {"type": "string", "value": text}


class WhatThePageSaid(OnStandIn):
    # Console arguments as DevTools sends them, and the text they read as.
    ARGS = (
        ([string("the curve: 1 0.5 x")], "the curve: 1 0.5 x"),
        ([string("a"), {"type": "number", "value": 1}, {"type": "number", "value": 2.5},
          {"type": "boolean", "value": True}, {"type": "object", "subtype": "null", "value": None}],
         "a 1 2.5 true null"),
        ([{"type": "undefined"}, {"type": "number", "unserializableValue": "NaN", "description": "NaN"}],
         "undefined NaN"),
        ([{"type": "object", "className": "Object", "description": "Object",
           "preview": {"type": "object", "overflow": False,
                       "properties": [{"name": "a", "type": "number", "value": "1"},
                                      {"name": "b", "type": "string", "value": "x"},
                                      {"name": "c", "type": "object", "subtype": "array", "value": "Array(2)"}]}},
          {"type": "object", "subtype": "array", "description": "Array(2)",
           "preview": {"type": "object", "subtype": "array", "overflow": True,
                       "properties": [{"name": "0", "type": "number", "value": "7"}]}}],
         '{"a": 1, "b": "x", "c": Array(2)} [7, ...]'),
        ([{"type": "object", "subtype": "error", "className": "Error",
           "description": "Error: no curve\n    at load (index.js:1:2)"}], "Error: no curve\n    at load (index.js:1:2)"),
    )

    def settle(self):
        # Answers and events come in order on the one connection: once the
        # answer to a call sent after the events is in, the events are too.
        self.tab.evaluate("1")

    def test_console_reads_as_the_page_said_it(self):
        for args, _ in self.ARGS:
            self.page.event("Runtime.consoleAPICalled", {"type": "log", "args": args, "timestamp": 1.5e12})
        self.page.event("Runtime.consoleAPICalled", {"type": "warning", "args": [string("late")], "timestamp": 0})
        self.settle()
        console = self.tab.console
        self.assertEqual([e["text"] for e in console], [text for _, text in self.ARGS] + ["late"])
        self.assertEqual({(e["kind"], e["level"]) for e in console[:-1]}, {("console", "log")})
        self.assertEqual((console[0]["time"], console[-1]["level"]), (1.5e9, "warning"))

    def test_exceptions_read_as_uncaught(self):
        # (exceptionDetails, the text it reads as)
        cases = (
            ({"text": "Uncaught", "exception": {"type": "object", "subtype": "error",
                                                "description": "Error: boom\n    at f (a.js:1:1)"}},
             "Uncaught Error: boom\n    at f (a.js:1:1)"),
            ({"text": "Uncaught (in promise)", "exception": string("no data")}, "Uncaught (in promise) no data"),
            ({"text": "Uncaught SyntaxError: Unexpected token", "url": "http://x/a.js", "lineNumber": 3,
              "columnNumber": 4}, "Uncaught SyntaxError: Unexpected token at http://x/a.js:3:4"),
        )
        for details, _ in cases:
            self.page.event("Runtime.exceptionThrown", {"timestamp": 2000.0, "exceptionDetails": details})
        self.settle()
        self.assertEqual([(e["kind"], e["text"], e["time"]) for e in self.tab.console],
                         [("exception", text, 2.0) for _, text in cases])

    def test_browser_log_entries(self):
        self.page.event("Log.entryAdded", {"entry": {
            "source": "network", "level": "error", "text": "Failed to load resource: 404",
            "url": "http://127.0.0.1:8000/index.wasm", "timestamp": 1000.0}})
        self.settle()
        self.assertEqual(self.tab.log_text(),
                         "error network: Failed to load resource: 404 (http://127.0.0.1:8000/index.wasm)")
        self.assertEqual(self.tab.console, [], "a log entry of the browser's was taken for the page's console")

