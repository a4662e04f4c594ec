#!/usr/bin/python3
"""A terminal window built on VTE, as the desktop's terminal applications are.

    /usr/bin/python3 terminal_fixture.py TITLE OUTPUT

The window carries the WM_CLASS of a terminal application and, like those applications (the
VTE widget itself binds no key), pastes the clipboard on Control+Shift+V. The program running
in the terminal copies every byte the terminal sends it, unechoed and uncooked, to the file
OUTPUT. Once that program runs and the window is active it prints {"ready":true,"window":XID}.
It exits when its standard input closes.
"""

import json
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import Gdk, GdkX11, GLib, Gtk, Vte  # noqa: E402

# A terminal application that pastes with Control+Shift+V, by its WM_CLASS.
TERMINAL_CLASS = "lxterminal"


class TerminalFixture:
    def __init__(self, title, output):
        self.window = Gtk.Window(title=title)
        self.window.set_default_size(640, 240)
        self.terminal = Vte.Terminal()
        self.terminal.connect("key-press-event", self.on_key_press)
        self.window.add(self.terminal)
        self.window.connect("destroy", lambda _w: Gtk.main_quit())
        self.window.connect("notify::is-active", lambda *_a: self.announce())
        self.output = output
        self.running = False
        self.announced = False
        command = "stty raw -echo && exec cat > \"$0\""
        self.terminal.spawn_async(Vte.PtyFlags.DEFAULT, None, ["/bin/sh", "-c", command, output],
                                  None, GLib.SpawnFlags.DEFAULT, None, None, -1, None,
                                  self.on_spawned)
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.on_input)
        self.window.show_all()
        self.terminal.grab_focus()
        self.window.present_with_time(GdkX11.x11_get_server_time(self.window.get_window()))

    def on_key_press(self, _terminal, event):
        wanted = Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK
        if (event.state & wanted) == wanted and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_v:
            self.terminal.paste_clipboard()
            return True
        return False

    def on_spawned(self, _terminal, pid, error, *_rest):
        if error is not None or pid < 0:
            sys.stderr.write("terminal_fixture: cannot start the program: %s\n" % error)
            Gtk.main_quit()
            return
        # The output file appears once the terminal is set up and the copy runs.
        GLib.timeout_add(20, self.check_started)

    def check_started(self):
        if not os.path.exists(self.output):
            return True
        self.running = True
        self.announce()
        return False

    def announce(self):
        if self.announced or not self.running or not self.window.is_active():
            return
        self.announced = True
        xid = self.window.get_window().get_xid()
        sys.stdout.write(json.dumps({"ready": True, "window": xid}) + "\n")
        sys.stdout.flush()

    def on_input(self, _channel, _condition):
        if not os.read(sys.stdin.fileno(), 4096):
            Gtk.main_quit()
            return False
        return True


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: terminal_fixture.py TITLE OUTPUT\n")
        return 2
    GLib.set_prgname(TERMINAL_CLASS)
    Gdk.set_allowed_backends("x11")
    Gtk.init(None)
    TerminalFixture(sys.argv[1], sys.argv[2])
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
