#!/usr/bin/env python3
# A native Wayland GTK 3 window with one text entry. Prints "focus" when the window gets the
# keyboard focus and "text:TEXT" after every change of the entry's text, one line each.
# Arguments: an app id and a title (default: the program's name, "entry").
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    if len(sys.argv) > 1:
        GLib.set_prgname(sys.argv[1])  # the Wayland app id
    if not Gdk.Display.get_default() or "Wayland" not in type(Gdk.Display.get_default()).__name__:
        say("not on Wayland")
        return 1
    title = sys.argv[2] if len(sys.argv) > 2 else "entry"
    window = Gtk.Window(title=title)
    # The size of an ordinary application window where the compositor does not tile.
    window.set_default_size(640, 480)
    entry = Gtk.Entry()
    window.add(entry)
    window.connect("focus-in-event", lambda *_: say("focus") or False)
    entry.connect("changed", lambda e: say("text:" + e.get_text()))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    entry.grab_focus()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
