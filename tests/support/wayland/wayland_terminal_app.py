#!/usr/bin/env python3
# A native Wayland terminal window built on VTE, as the desktop's terminal applications are:
# its app id is a terminal application's, and it pastes the clipboard on Control+Shift+V (the
# VTE widget itself binds no key). The program running in it copies every byte the terminal
# sends it, unechoed and uncooked, to the file OUTPUT: a Control+V would arrive there as the
# byte 0x16. Prints "focus" once that program runs and the window has the keyboard focus.
#   wayland_terminal_app.py OUTPUT
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import Gdk, GLib, Gtk, Vte  # noqa: E402

APP_ID = "foot"  # sway's own terminal


def main():
    output = sys.argv[1]
    GLib.set_prgname(APP_ID)
    Gdk.set_allowed_backends("wayland")
    Gtk.init(None)
    window = Gtk.Window(title="Terminal")
    terminal = Vte.Terminal()
    state = {"running": False, "said": False}

    def announce(*_args):
        if state["running"] and window.is_active() and not state["said"]:
            state["said"] = True
            print("focus", flush=True)

    def on_key(_terminal, event):
        wanted = Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK
        if (event.state & wanted) == wanted and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_v:
            terminal.paste_clipboard()
            return True
        return False

    def started():
        if not os.path.exists(output):
            return True
        state["running"] = True
        announce()
        return False

    terminal.connect("key-press-event", on_key)
    window.add(terminal)
    window.connect("destroy", Gtk.main_quit)
    window.connect("notify::is-active", announce)
    command = 'stty raw -echo && exec cat > "$0"'
    terminal.spawn_async(Vte.PtyFlags.DEFAULT, None, ["/bin/sh", "-c", command, output], None,
                         GLib.SpawnFlags.DEFAULT, None, None, -1, None,
                         lambda *_a: GLib.timeout_add(20, started))
    window.show_all()
    terminal.grab_focus()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
