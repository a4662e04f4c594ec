#!/usr/bin/python3
"""One text field in a toolkit other than GTK 3, for the desktop tests.

    /usr/bin/python3 toolkit_app.py gtk4|qt5|vte TITLE

A window titled TITLE with one widget named "entry": a single-line entry (GTK 4 GtkEntry, Qt 5
QLineEdit) or a VTE terminal running `cat` with its echo going to the screen ("vte"). Commands
arrive as JSON lines on standard input, one answer per command, in order, as in fixture_app.py:

    {"cmd":"focus","widget":"entry"}                -> {"focused":true|false}
    {"cmd":"text"}                                  -> {"entry":..}
    {"cmd":"set","widget":"entry","text":T}         -> {"ok":true}
    {"cmd":"select","widget":"entry","start":n,"end":n} -> {"ok":true}   (code points)
    {"cmd":"quit"}                                  -> {"ok":true}, then the app exits

For "vte", "text" answers what `cat` received (the bytes the terminal wrote to it, decoded),
and "set"/"select" are refused. Once the window is mapped it prints
{"ready":true,"pid":N,"window":XID}. It exits when its standard input closes.
"""

import json
import os
import subprocess
import sys

FOCUS_TIMEOUT_MS = 5000


def send(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Commands:
    """Splits standard input into commands and answers them one at a time."""

    def __init__(self):
        self.input = b""

    def feed(self):
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            self.quit()
            return False
        self.input += chunk
        *lines, self.input = self.input.split(b"\n")
        for line in lines:
            if line.strip():
                self.run(line)
        return True

    def run(self, line):
        try:
            request = json.loads(line)
            handler = getattr(self, "cmd_" + str(request.get("cmd")), None)
            if handler is None or request.get("widget", "entry") != "entry":
                send({"error": "unknown command or widget"})
            else:
                handler(request)
        except (ValueError, KeyError, TypeError, AttributeError) as error:
            send({"error": str(error)})

    def cmd_quit(self, _request):
        send({"ok": True})
        self.quit()


def code_units(text, points):
    """UTF-16 index of code point `points` of `text`."""
    return len(text[:points].encode("utf-16-le")) // 2


class QtApp(Commands):
    def __init__(self, title):
        super().__init__()
        from PyQt5 import QtCore, QtWidgets
        self.QtCore = QtCore
        self.app = QtWidgets.QApplication([sys.argv[0]])
        self.window = QtWidgets.QWidget()
        self.window.setWindowTitle(title)
        self.window.resize(480, 120)
        layout = QtWidgets.QVBoxLayout(self.window)
        self.entry = QtWidgets.QLineEdit()
        self.entry.setAccessibleName("entry")
        layout.addWidget(self.entry)
        self.notifier = QtCore.QSocketNotifier(sys.stdin.fileno(), QtCore.QSocketNotifier.Read)
        self.notifier.activated.connect(lambda _fd: self.feed())
        self.window.show()
        QtCore.QTimer.singleShot(0, self.announce)

    def announce(self):
        self.app.processEvents()
        send({"ready": True, "pid": os.getpid(), "window": int(self.window.winId())})

    def main(self):
        return self.app.exec_()

    def quit(self):
        self.notifier.setEnabled(False)
        self.app.quit()

    def cmd_text(self, _request):
        send({"entry": self.entry.text()})

    def cmd_set(self, request):
        self.entry.setText(str(request["text"]))
        self.finish_ok()

    def cmd_select(self, request):
        text = self.entry.text()
        start = code_units(text, int(request["start"]))
        end = code_units(text, int(request["end"]))
        if start == end:
            self.entry.deselect()
            self.entry.setCursorPosition(start)
        else:
            self.entry.setSelection(start, end - start)
        self.finish_ok()

    def finish_ok(self):
        send({"ok": True})

    def cmd_focus(self, _request):
        self.window.activateWindow()
        self.window.raise_()
        self.entry.setFocus()
        timer = self.QtCore.QElapsedTimer()
        timer.start()
        while not (self.entry.hasFocus() and self.window.isActiveWindow()):
            if timer.elapsed() > FOCUS_TIMEOUT_MS:
                send({"focused": False})
                return
            self.app.processEvents(self.QtCore.QEventLoop.AllEvents, 50)
        send({"focused": True})


class Gtk4App(Commands):
    def __init__(self, title):
        super().__init__()
        import gi
        gi.require_version("Gtk", "4.0")
        gi.require_version("GdkX11", "4.0")
        from gi.repository import GdkX11, GLib, Gtk
        self.GLib, self.GdkX11 = GLib, GdkX11
        Gtk.init()
        self.loop = GLib.MainLoop()
        self.window = Gtk.Window(title=title)
        self.window.set_default_size(480, 120)
        self.entry = self.make_widget(Gtk)
        self.window.set_child(self.entry)
        self.window.connect("map", self.on_mapped)
        self.window.connect("close-request", lambda _w: self.quit())
        channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_a: self.feed())
        self.window.present()

    def make_widget(self, Gtk):
        entry = Gtk.Entry()
        entry.update_property([Gtk.AccessibleProperty.LABEL], ["entry"])
        return entry

    def on_mapped(self, window):
        def announce():
            xid = self.GdkX11.X11Surface.get_xid(window.get_surface())
            send({"ready": True, "pid": os.getpid(), "window": xid})
            return False
        self.GLib.idle_add(announce)

    def main(self):
        self.loop.run()
        return 0

    def quit(self):
        self.loop.quit()

    def cmd_text(self, _request):
        send({"entry": self.entry.get_text()})

    def cmd_set(self, request):
        self.entry.set_text(str(request["text"]))
        send({"ok": True})

    def cmd_select(self, request):
        self.entry.select_region(int(request["start"]), int(request["end"]))
        send({"ok": True})

    def cmd_focus(self, _request):
        # GTK 4 on X11 presents without a user time, which the window manager may refuse.
        xid = self.GdkX11.X11Surface.get_xid(self.window.get_surface())
        subprocess.run(["timeout", "10", "xdotool", "windowactivate", str(xid)],
                       capture_output=True, check=False)
        self.entry.grab_focus_without_selecting()
        self.await_focus()

    def has_focus(self):
        # A GTK 4 entry keeps the focus on the text widget inside it.
        focus = self.window.get_focus()
        return focus is not None and (focus is self.entry or focus.is_ancestor(self.entry))

    def await_focus(self):
        """Answers once the widget has the focus of an active window, or on timeout."""
        waited = [0]

        def check():
            if self.has_focus() and self.window.is_active():
                send({"focused": True})
                return False
            waited[0] += 50
            if waited[0] > FOCUS_TIMEOUT_MS:
                send({"focused": False})
                return False
            return True
        self.GLib.timeout_add(50, check)


class VteApp(Gtk4App):
    """A VTE terminal (GTK 3 build) running `cat`; "text" answers what cat received."""

    def __init__(self, title):
        Commands.__init__(self)
        import gi
        gi.require_version("Gtk", "3.0")
        gi.require_version("GdkX11", "3.0")
        gi.require_version("Vte", "2.91")
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk, GdkX11, GLib, Gtk, Vte
        self.GLib, self.GdkX11, self.Gtk, self.Gdk = GLib, GdkX11, Gtk, Gdk
        self.loop = GLib.MainLoop()
        self.received = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                     "vte-received-%d" % os.getpid())
        open(self.received, "wb").close()
        self.window = Gtk.Window(title=title)
        self.window.set_default_size(480, 200)
        self.entry = Vte.Terminal()
        self.entry.get_accessible().set_name("entry")
        # Raw mode, so each byte reaches cat as typed (a ^V stays a byte, not a line-editing key).
        self.entry.spawn_async(Vte.PtyFlags.DEFAULT, None,
                               ["/bin/sh", "-c", 'stty raw -echo; exec cat > "$0"', self.received],
                               None, GLib.SpawnFlags.DEFAULT, None, None, -1, None, None)
        # As the terminal applications built on the widget do: it binds no paste key itself.
        self.entry.connect("key-press-event", self.on_key_press)
        self.window.add(self.entry)
        self.window.connect("map-event", lambda w, _e: self.on_mapped(w) or False)
        self.window.connect("destroy", lambda _w: self.quit())
        channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_a: self.feed())
        self.window.show_all()

    def on_mapped(self, window):
        def announce():
            send({"ready": True, "pid": os.getpid(), "window": window.get_window().get_xid()})
            return False
        self.GLib.idle_add(announce)

    def on_key_press(self, terminal, event):
        Gdk = self.Gdk
        wanted = Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK
        if (event.state & wanted) == wanted and event.keyval in (Gdk.KEY_V, Gdk.KEY_v):
            terminal.paste_clipboard()
            return True
        return False

    def quit(self):
        try:
            os.unlink(self.received)
        except OSError:
            pass
        self.loop.quit()

    def cmd_text(self, _request):
        with open(self.received, "rb") as received:
            send({"entry": received.read().decode("utf-8", "replace")})

    def cmd_set(self, _request):
        send({"error": "a terminal has no settable text"})

    cmd_select = cmd_set

    def cmd_focus(self, _request):
        self.window.present_with_time(self.GdkX11.x11_get_server_time(self.window.get_window()))
        self.entry.grab_focus()
        self.await_focus()


def main():
    apps = {"qt5": QtApp, "gtk4": Gtk4App, "vte": VteApp}
    if len(sys.argv) != 3 or sys.argv[1] not in apps:
        sys.stderr.write("usage: toolkit_app.py gtk4|qt5|vte TITLE\n")
        return 2
    return apps[sys.argv[1]](sys.argv[2]).main()


if __name__ == "__main__":
    sys.exit(main())
