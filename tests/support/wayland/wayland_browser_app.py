#!/usr/bin/python3
"""A page with one text area in a real browser running as a native Wayland client.

    /usr/bin/python3 wayland_browser_app.py firefox|chromium PROFILE_DIR

Says what happens as wayland_entry_app.py does, one line each on standard output: "focus" once
the text area has the keyboard focus, then "text:TEXT" after every change of its text (line
breaks as "\\n"). The browser's accessibility stays off, as most users have it, so a paste takes
the clipboard. Runs until the browser ends or SIGTERM comes, and stops the browser then.
"""

import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import page_browser  # noqa: E402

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


class Handler(page_browser.PageHandler):
    PAGE = PAGE

    def do_POST(self):
        line = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("utf-8")
        print(line, flush=True)
        self.reply("text/plain", "")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("firefox", "chromium"):
        sys.stderr.write("usage: wayland_browser_app.py firefox|chromium PROFILE_DIR\n")
        return 2
    # One request at a time keeps the lines in the page's order.
    url = page_browser.serve(Handler, threaded=False)
    os.environ.pop("DISPLAY", None)
    browser = page_browser.start_browser(sys.argv[1], sys.argv[2], url,
                                         {"MOZ_ENABLE_WAYLAND": "1", "GNOME_ACCESSIBILITY": "0"},
                                         ["--ozone-platform=wayland"])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        browser.wait()
    finally:
        page_browser.stop_browser(browser)
    return 0


if __name__ == "__main__":
    sys.exit(main())
