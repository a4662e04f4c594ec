"""A page served on the loopback interface and a real browser showing it, for the test apps.

Each app subclasses PageHandler with its PAGE and its do_POST, serves it with serve(), and runs
the browser with start_browser() until stop_browser().
"""

import http.server
import os
import signal
import subprocess
import threading


class PageHandler(http.server.BaseHTTPRequestHandler):
    PAGE = ""

    def log_message(self, *_args):
        pass

    def reply(self, kind, body):
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/favicon.ico":
            self.send_error(404)
            return
        self.reply("text/html; charset=utf-8", self.PAGE)


def serve(handler, threaded):
    """Serves `handler` on a thread; its address. One request at a time unless `threaded`."""
    kind = http.server.ThreadingHTTPServer if threaded else http.server.HTTPServer
    server = kind(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return "http://127.0.0.1:%d/" % server.server_address[1]


def start_browser(kind, profile, url, env, chromium_flags=()):
    """firefox or chromium with a profile of its own, in a process group of its own."""
    os.makedirs(profile, exist_ok=True)
    if kind == "firefox":
        command = ["/usr/bin/firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                   url]
    else:
        command = ["/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--disable-gpu",
                   *chromium_flags, "--user-data-dir=" + profile, url]
    return subprocess.Popen(command, env=dict(os.environ, **env), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop_browser(browser):
    os.killpg(browser.pid, signal.SIGTERM)
    try:
        browser.wait(20)
    except subprocess.TimeoutExpired:
        os.killpg(browser.pid, signal.SIGKILL)
