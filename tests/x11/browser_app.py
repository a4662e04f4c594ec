#!/usr/bin/python3
"""A page with one text area in a real browser, driven like the other test applications.

    /usr/bin/python3 browser_app.py firefox|chromium PROFILE_DIR

Serves a page on the loopback interface and opens it in the browser (with its accessibility
on from the start). The page fetches each command from the server and posts its answer; the
commands and answers are the JSON lines of fixture_app.py, for the widget "entry" (the text
area) and "editor" (a contenteditable section of two paragraphs):

    {"cmd":"focus","widget":W}                        -> {"focused":true|false}
    {"cmd":"text"}                                    -> {"entry":..,"editor":..}
    {"cmd":"set","widget":W,"text":T}                 -> {"ok":true}
    {"cmd":"select","widget":W,"start":n,"end":n}     -> {"ok":true}   (code points)
    {"cmd":"quit"}                                    -> {"ok":true}, then the browser is stopped

For "editor", "set" takes the paragraphs' texts joined by "\\n" and "select" counts code
points in that joined text. Once the page asked for its first command it prints
{"ready":true,"pid":BROWSER_PID,"window":XID}. It exits when its standard input closes.
"""

import json
import os
import queue
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import page_browser  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Champ de test</title></head>
<body><textarea id="entry" rows="4" cols="60"></textarea>
<div id="editor" contenteditable="true"><p>un</p><p>deux</p></div>
<script>
const points = (text, n) => [...text].slice(0, n).join("").length;
function paragraphs(editor) { return [...editor.querySelectorAll("p")]; }
function editorText() { return paragraphs(document.getElementById("editor"))
    .map(p => p.textContent).join("\\n"); }
// The DOM position of code point n of the editor's joined text.
function editorPoint(n) {
  for (const p of paragraphs(document.getElementById("editor"))) {
    const text = p.textContent, count = [...text].length;
    if (n <= count) return [p.firstChild || p, points(text, n)];
    n -= count + 1;
  }
  return null;
}
const handlers = {
  text: () => ({entry: document.getElementById("entry").value, editor: editorText()}),
  set(c) {
    if (c.widget === "entry") { document.getElementById("entry").value = c.text; return {ok: true}; }
    const editor = document.getElementById("editor");
    editor.replaceChildren(...c.text.split("\\n").map(line => {
      const p = document.createElement("p"); p.textContent = line; return p; }));
    return {ok: true};
  },
  select(c) {
    if (c.widget === "entry") {
      const area = document.getElementById("entry");
      area.setSelectionRange(points(area.value, c.start), points(area.value, c.end));
      return {ok: true};
    }
    const [a, b] = [editorPoint(c.start), editorPoint(c.end)];
    getSelection().setBaseAndExtent(a[0], a[1], b[0], b[1]);
    return {ok: true};
  },
  async focus(c) {
    const element = document.getElementById(c.widget);
    // The window manager's activation reaches the page a little later.
    for (let waited = 0; waited < 5000 && !document.hasFocus(); waited += 50)
      await new Promise(resolve => setTimeout(resolve, 50));
    element.focus({preventScroll: true});
    return {focused: document.hasFocus() && document.activeElement === element};
  },
};
async function loop() {
  let answer = null;
  for (;;) {
    const response = await fetch("/next", {method: "POST", body: JSON.stringify(answer)});
    const command = await response.json();
    try {
      const handler = handlers[command.cmd];
      answer = handler ? await handler(command) : {error: "unknown command"};
    } catch (error) { answer = {error: String(error)}; }
  }
}
loop();
</script></body></html>
"""

commands = queue.Queue()  # to the page
answers = queue.Queue()  # from the page
first_poll = threading.Event()


class Handler(page_browser.PageHandler):
    PAGE = PAGE

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        answer = json.loads(body or b"null")
        if answer is not None:
            answers.put(answer)
        first_poll.set()
        self.reply("application/json", json.dumps(commands.get(), ensure_ascii=False))


def window_of(pid):
    found = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--all", "--onlyvisible",
                            "--pid", str(pid), "--name", "Champ de test"],
                           capture_output=True, text=True, check=False).stdout.split()
    return int(found[0]) if found else 0


def send(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("firefox", "chromium"):
        sys.stderr.write("usage: browser_app.py firefox|chromium PROFILE_DIR\n")
        return 2
    url = page_browser.serve(Handler, threaded=True)
    browser = page_browser.start_browser(
        sys.argv[1], sys.argv[2], url,
        {"GNOME_ACCESSIBILITY": "1", "MOZ_DISABLE_CONTENT_SANDBOX": "1"},
        ["--force-renderer-accessibility"])
    try:
        if not first_poll.wait(60):
            return 1
        window = window_of(browser.pid)
        send({"ready": True, "pid": browser.pid, "window": window})
        for line in sys.stdin:
            if not line.strip():
                continue
            command = json.loads(line)
            if command.get("cmd") == "quit":
                send({"ok": True})
                break
            if command.get("cmd") == "focus":
                subprocess.run(["timeout", "10", "xdotool", "windowactivate", "--sync",
                                str(window)], check=False, capture_output=True)
            commands.put(command)
            send(answers.get())
    finally:
        page_browser.stop_browser(browser)
    return 0


if __name__ == "__main__":
    sys.exit(main())
