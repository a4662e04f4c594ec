#!/usr/bin/python3
"""A GTK 4 window whose password entry holds a text and has the keyboard focus.

    /usr/bin/python3 gtk4_password_app.py TITLE TEXT

Prints {"ready":true,"pid":N} once the password entry has the focus, and exits when its
standard input closes.
"""

import json
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    title, text = sys.argv[1], sys.argv[2]
    loop = GLib.MainLoop()
    window = Gtk.Window(title=title)
    window.set_default_size(400, 200)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
    box.append(Gtk.Entry())
    password = Gtk.PasswordEntry()
    password.set_text(text)
    box.append(password)
    window.set_child(box)
    window.connect("close-request", lambda *_: loop.quit() or False)

    state = {"announced": False}

    def announce_once_focused():
        if not state["announced"] and window.is_active() and password.get_focus_child():
            state["announced"] = True
            sys.stdout.write(json.dumps({"ready": True, "pid": os.getpid()}) + "\n")
            sys.stdout.flush()
            return GLib.SOURCE_REMOVE
        password.grab_focus()
        return GLib.SOURCE_CONTINUE

    def on_input(channel, _condition):
        if not channel.readline():
            loop.quit()
            return GLib.SOURCE_REMOVE
        return GLib.SOURCE_CONTINUE

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    window.present()
    GLib.timeout_add(50, announce_once_focused)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
