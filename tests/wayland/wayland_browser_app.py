#!/usr/bin/python3
"""A page with one text area in a real browser running as a native Wayland client.

    /usr/bin/python3 wayland_browser_app.py firefox|chromium PROFILE_DIR

Says what happens as wayland_entry_app.py does, one line each on standard output: "focus" once
the text area has the keyboard focus, then "text:TEXT" after every change of its text (line
breaks as "\\n"). The browser's accessibility stays off, as most users have it, so a paste takes
the clipboard. Runs until the browser ends or SIGTERM comes, and stops the browser then.
"""

import http.server
import os
import signal
import subprocess
import sys
import threading

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Champ de test</title></head>
<body><textarea id="entry" rows="4" cols="60"></textarea>
<script>
const entry = document.getElementById("entry");
// One line at a time, in order.
let said = Promise.resolve();
const say = line => { said = said.then(() => fetch("/say", {method: "POST", body: line})); };
entry.addEventListener("input", () => say("text:" + entry.value.replaceAll("\\n", "\\\\n")));
// The compositor's activation reaches the page a little later.
(async () => {
  while (!(document.hasFocus() && document.activeElement === entry)) {
    entry.focus({preventScroll: true});
    await new Promise(resolve => setTimeout(resolve, 50));
  }
  say("focus");
})();
</script></body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *_args):
        pass

    def reply(self, body):
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/favicon.ico":
            self.send_error(404)
            return
        self.reply(PAGE)

    def do_POST(self):
        line = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("utf-8")
        print(line, flush=True)
        self.reply("")


def browser_command(kind, profile, url):
    if kind == "firefox":
        return ["/usr/bin/firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                url]
    return ["/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--disable-gpu",
            "--ozone-platform=wayland", "--user-data-dir=" + profile, url]


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("firefox", "chromium"):
        sys.stderr.write("usage: wayland_browser_app.py firefox|chromium PROFILE_DIR\n")
        return 2
    # One request at a time keeps the lines in the page's order.
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    os.makedirs(sys.argv[2], exist_ok=True)
    env = dict(os.environ, MOZ_ENABLE_WAYLAND="1", GNOME_ACCESSIBILITY="0")
    env.pop("DISPLAY", None)
    browser = subprocess.Popen(browser_command(sys.argv[1], sys.argv[2], url), env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        browser.wait()
    finally:
        os.killpg(browser.pid, signal.SIGTERM)
        try:
            browser.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(browser.pid, signal.SIGKILL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
