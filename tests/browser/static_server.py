"""A static file server for one folder, on 127.0.0.1 only, in a thread.

    with StaticServer(folder) as server:     # binds port 0: the system picks
        url = server.url("index.html")

Files are served with their MIME types (application/wasm for .wasm, which
WebAssembly's streaming compile insists on) and never cached. Requests are
logged in `requests` (method, path, status), not printed. Leaving the `with`
block (or stop()) shuts the server down and joins its thread.
"""

import http.server
import os
import threading

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".json": "application/json",
    ".png": "image/png",
    ".css": "text/css; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
    ".ico": "image/x-icon",
}


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, fmt, *args):
        pass

    def log_request(self, code="-", size="-"):
        self.server.requests.append((self.command, self.path, int(code) if str(code).isdigit() else code))


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False


class StaticServer:
    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self._server = None
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def requests(self):
        return self._server.requests

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path.lstrip("/"))

    def start(self):
        folder = self.folder

        class Handler(_Handler):
            def __init__(self, *args, **kw):
                super().__init__(*args, directory=folder, **kw)

        self._server = _Server(("127.0.0.1", 0), Handler)
        self._server.requests = []
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        name="static-server", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(timeout=5.0)
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False
