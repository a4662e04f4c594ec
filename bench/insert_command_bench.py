#!/usr/bin/python3
"""500 accented characters into a GTK entry, one run each, side by side: `corvane-insert` (the
whole process, into an entry with the accessibility bridge and into one without it) against
`xdotool type` with its default delay and with `--delay 1`.

    bash scripts/desktop-session.sh /usr/bin/python3 bench/insert_command_bench.py \\
        build/rel/tools/corvane-insert

For each: the time from the start of the process until the entry holds the whole text (or
"never" when it never does), the time until the process has exited, and whether the entry ends
with exactly the text.
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "tests", "desktop", "fixture_app.py")
CHARACTERS = 500
DEADLINE_SECONDS = 60.0


def accented_text():
    words = "déçu à l'été, où ça coûte déjà • Ægir naïve Œuvre "
    text = ""
    while len(text) < CHARACTERS:
        text += words
    return text[:CHARACTERS]


class Fixture:
    def __init__(self, title, environment=None):
        env = dict(os.environ, **(environment or {}))
        self.process = subprocess.Popen(["/usr/bin/python3", FIXTURE, title], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = json.loads(self.process.stdout.readline())
        assert ready.get("ready"), ready

    def request(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def entry(self):
        return self.request({"cmd": "text"})["entry"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def measure(fixture, command, text):
    """Seconds to the whole text in the entry (None if never), to the exit, and the final text."""
    assert fixture.request({"cmd": "set", "widget": "entry", "text": ""})["ok"]
    assert fixture.request({"cmd": "focus", "widget": "entry"})["focused"]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    arrived = exited = None
    while time.monotonic() - start < DEADLINE_SECONDS:
        if exited is None and process.poll() is not None:
            exited = time.monotonic() - start
        if arrived is None and fixture.entry() == text:
            arrived = time.monotonic() - start
        if exited is not None and (arrived is not None or fixture.entry() != ""):
            break
    if exited is None:
        process.wait()
        exited = time.monotonic() - start
    return arrived, exited, fixture.entry()


def row(name, result, text):
    arrived, exited, final = result
    same = sum(1 for a, b in zip(final, text) if a == b)
    shown = "never" if arrived is None else "%9.1f" % (arrived * 1000)
    print("%-40s %9s %9.1f   %-5s %3d/%d chars, %d in place" % (
        name, shown, exited * 1000, "yes" if final == text else "NO", len(final), len(text), same))
    return arrived


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: insert_command_bench.py CORVANE_INSERT\n")
        return 2
    command = sys.argv[1]
    text = accented_text()
    xdotool = subprocess.run(["xdotool", "version"], capture_output=True, text=True).stdout.strip()
    print("text: %d characters, %d bytes; %s" % (len(text), len(text.encode()), xdotool))
    print("%-40s %9s %9s   %-5s" % ("", "text ms", "exit ms", "exact"))
    bridged = Fixture("Banc direct")
    plain = Fixture("Banc presse-papier", {"NO_AT_BRIDGE": "1"})
    ours = row("corvane-insert (direct write)", measure(bridged, [command, "--", text], text), text)
    row("corvane-insert (clipboard, no bridge)", measure(plain, [command, "--", text], text), text)
    slow = row("xdotool type (default delay)",
               measure(plain, ["xdotool", "type", "--", text], text), text)
    row("xdotool type --delay 1", measure(plain, ["xdotool", "type", "--delay", "1", "--", text],
                                          text), text)
    if ours and slow:
        print("direct write vs xdotool default, text in the entry: %.0f× faster" % (slow / ours))
    bridged.close()
    plain.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
