"""A stand-in for Chromium's DevTools endpoint of one page, on 127.0.0.1, for
the tests of the harness's DevTools connection: it takes one WebSocket
connection, records every command as it arrives, answers each at once with
an empty result unless its method is held (then the test answers it, when
and how it likes), and sends the events the test asks for.

    page = StandInPage()
    page.hold("Page.captureScreenshot")
    ... DevTools(page.url) ...
    shot = page.wait_for("Page.captureScreenshot")
    page.answer(shot, {"data": "..."})
    page.event("Inspector.targetCrashed")
"""

import base64
import hashlib
import json
import socket
import struct
import threading

# A failsafe only: every wait is for something the test has already made
# happen, or is about to.
SURE = 30.0

# RFC 6455's key for the handshake's answer.
WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class StandInPage:
    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self.url = "ws://127.0.0.1:%d/devtools/page/STAND-IN" % self._listener.getsockname()[1]
        self.received = []  # every command, as {"id", "method", "params"}
        self._held = set()
        self._changed = threading.Condition()
        self._send_lock = threading.Lock()
        self._sock = None
        self._thread = threading.Thread(target=self._serve, name="stand-in-page", daemon=True)
        self._thread.start()

    def hold(self, *methods):
        """Answer commands of these methods only when the test says so."""
        with self._changed:
            self._held.update(methods)

    def wait_for(self, method, count=1):
        """The count-th command of `method` received, once it is there."""
        with self._changed:
            got = self._changed.wait_for(lambda: len(self.of(method)) >= count, SURE)
            assert got, "the stand-in page never received %d %s" % (count, method)
            return self.of(method)[count - 1]

    def of(self, method):
        return [m for m in self.received if m["method"] == method]

    def answer(self, command, result=None, error=None):
        """Answer a command received: its result, or an error message."""
        message = {"id": command["id"]}
        if error is not None:
            message["error"] = {"code": -32000, "message": error}
        else:
            message["result"] = result or {}
        self._send_text(json.dumps(message))

    def event(self, method, params=None):
        self._send_text(json.dumps({"method": method, "params": params or {}}))

    def drop(self):
        """End the connection as a browser that went away does."""
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def close(self):
        self.drop()
        self._listener.close()
        self._thread.join(SURE)

    # -- the WebSocket's side of the server --

    def _serve(self):
        try:
            self._sock, _ = self._listener.accept()
        except OSError:
            return
        try:
            self._handshake()
            while True:
                opcode, data = self._read_frame()
                if opcode == 8:  # close
                    self._send_frame(8, data[:2])
                    return
                if opcode != 1:
                    continue
                command = json.loads(data.decode())
                with self._changed:
                    self.received.append(command)
                    held = command["method"] in self._held
                    self._changed.notify_all()
                if not held:
                    self.answer(command)
        except (OSError, EOFError):
            return
        finally:
            self._sock.close()

    def _handshake(self):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = self._sock.recv(4096)
            if not chunk:
                raise EOFError
            request += chunk
        headers = dict(line.split(": ", 1) for line in request.decode().split("\r\n")[1:] if ": " in line)
        key = headers["Sec-WebSocket-Key"].strip()
        accept = base64.b64encode(hashlib.sha1((key + WEBSOCKET_GUID).encode()).digest()).decode()
        self._sock.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())

    def _recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self._sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _read_frame(self):
        """One frame from the client (which masks every frame, and sends
        none in pieces): (opcode, payload)."""
        b0, b1 = self._recv(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack("!H", self._recv(2))[0]
        elif n == 127:
            n = struct.unpack("!Q", self._recv(8))[0]
        mask = self._recv(4) if b1 & 0x80 else b"\0\0\0\0"
        payload = self._recv(n)
        return b0 & 0x0F, bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

    def _send_frame(self, opcode, data):
        n = len(data)
        if n < 126:
            header = struct.pack("!BB", 0x80 | opcode, n)
        elif n < 1 << 16:
            header = struct.pack("!BBH", 0x80 | opcode, 126, n)
        else:
            header = struct.pack("!BBQ", 0x80 | opcode, 127, n)
        with self._send_lock:
            self._sock.sendall(header + data)

    def _send_text(self, text):
        self._send_frame(1, text.encode())
