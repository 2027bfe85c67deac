#!/usr/bin/python3
"""Serves a built page (index.html with its .js, .wasm and .data) on 127.0.0.1.

    /usr/bin/python3 tools/web/serve_page.py DIR [--port N]

Only the page's own files are served, never the rest of the folder (the build
folder holds the build's own files too), and only on the loopback address.
Port 0 (the default) lets the system pick a free port. Prints the address to
open, then serves until interrupted.

Also a module: PageServer(DIR) is the same server in a thread, for tests and
benchmarks: start() and stop(), or use it as a context manager; .url is the
page's address, .port its port, and .requests logs (method, path, status) of
every request.
"""

import argparse
import http.server
import os
import sys
import threading

# The files a page is made of, and how a browser must be told what they are.
PAGE_FILES = {
    "index.html": "text/html; charset=utf-8",
    "index.js": "text/javascript",
    "index.wasm": "application/wasm",
    "index.data": "application/octet-stream",
}


def make_handler(folder):
    class PageHandler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_page(with_body=True)

        def do_HEAD(self):
            self.send_page(with_body=False)

        def send_page(self, with_body):
            name = self.path.split("?", 1)[0].split("#", 1)[0]
            name = "index.html" if name in ("/", "") else name.lstrip("/")
            path = os.path.join(folder, name)
            if name not in PAGE_FILES or not os.path.isfile(path):
                self.server.requests.append((self.command, self.path, 404))
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.server.requests.append((self.command, self.path, 200))
            self.send_response(200)
            self.send_header("Content-Type", PAGE_FILES[name])
            self.send_header("Content-Length", str(len(body)))
            # Every run sees the page as it was just built.
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def log_message(self, format, *args):
            pass

    return PageHandler


class PageServer:
    """The page in FOLDER served on 127.0.0.1:PORT from a thread of this process."""

    def __init__(self, folder, port=0):
        if not os.path.isfile(os.path.join(folder, "index.html")):
            raise FileNotFoundError("no index.html in %s (build the page first)" % folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), make_handler(os.path.abspath(folder)))
        self.httpd.daemon_threads = True
        self.httpd.requests = []
        self.requests = self.httpd.requests
        self.port = self.httpd.server_address[1]
        self.url = "http://127.0.0.1:%d/" % self.port
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05},
                                       daemon=True)
        self.stopped = False

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        """Shuts the server down; safe to call more than once."""
        if self.stopped:
            return
        self.stopped = True
        if self.thread.is_alive():
            self.httpd.shutdown()
            self.thread.join()
        self.httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main():
    parser = argparse.ArgumentParser(description="Serve a built Vorrindel page on 127.0.0.1.")
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    try:
        server = PageServer(args.folder, args.port)
    except (FileNotFoundError, OSError) as e:
        sys.exit("serve_page: %s" % e)
    with server:
        print("Vorrindel is served at %s (Ctrl-C stops it)" % server.url, flush=True)
        try:
            server.thread.join()
        except KeyboardInterrupt:
            print()


if __name__ == "__main__":
    main()
