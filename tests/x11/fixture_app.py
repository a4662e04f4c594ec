#!/usr/bin/python3
"""A small GTK 3 application that the desktop tests type into and read back.

    /usr/bin/python3 fixture_app.py TITLE

One window titled TITLE with a single-line entry, a password entry and a multi-line view
(accessible names "entry", "password", "view"). Commands arrive as JSON lines on standard
input, answers leave as JSON lines on standard output, one per command, in order:

    {"cmd":"focus","widget":W}                 -> {"focused":true|false}
    {"cmd":"text"}                             -> {"entry":..,"password":..,"view":..}
    {"cmd":"set","widget":W,"text":T}          -> {"ok":true}
    {"cmd":"select","widget":W,"start":n,"end":n} -> {"ok":true}
    {"cmd":"keys"}                             -> {"keys":[keysym names pressed so far]}
    {"cmd":"quit"}                             -> {"ok":true}, then the app exits
    {"cmd":"unfocus"}                          -> {"ok":true}, no widget keeps the focus

Anything else gets {"error":...}. Once the window is mapped it prints
{"ready":true,"pid":N,"window":XID}. It exits when its standard input closes.

Before answering, the app makes a round trip to the X server and lets every event already
received run, so an answer reflects every key the server delivered before the command.
"""

import json
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

# Long enough for a loaded machine; the driver waits a little longer than this.
FOCUS_TIMEOUT_MS = 5000


def send(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class FixtureApp:
    def __init__(self, title):
        self.window = Gtk.Window(title=title)
        self.window.set_default_size(480, 320)
        self.entry = Gtk.Entry()
        self.password = Gtk.Entry(visibility=False)
        self.password.set_input_purpose(Gtk.InputPurpose.PASSWORD)
        self.view = Gtk.TextView()
        self.widgets = {"entry": self.entry, "password": self.password, "view": self.view}
        for name, widget in self.widgets.items():
            widget.get_accessible().set_name(name)

        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        box.pack_start(self.entry, False, False, 0)
        box.pack_start(self.password, False, False, 0)
        scrolled = Gtk.ScrolledWindow()
        scrolled.add(self.view)
        box.pack_start(scrolled, True, True, 0)
        self.window.add(box)

        self.keys = []
        self.announced = False
        self.window.connect("key-press-event", self.on_key_press)
        self.window.connect("map-event", self.on_mapped)
        self.window.connect("destroy", lambda _w: Gtk.main_quit())

        self.pending = []  # command lines not yet answered, in order
        self.busy = False  # a command is being answered
        self.input = b""
        channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.on_input)
        self.window.show_all()

    def on_key_press(self, _window, event):
        self.keys.append(Gdk.keyval_name(event.keyval) or "0x%x" % event.keyval)
        return False  # the focused widget still gets the key

    def on_mapped(self, window, _event):
        if not self.announced:
            self.announced = True
            send({"ready": True, "pid": os.getpid(), "window": window.get_window().get_xid()})
        return False

    def on_input(self, _channel, _condition):
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            Gtk.main_quit()
            return False
        self.input += chunk
        *lines, self.input = self.input.split(b"\n")
        self.pending.extend(line for line in lines if line.strip())
        self.next_command()
        return True

    def next_command(self):
        if self.busy or not self.pending:
            return
        self.busy = True
        # Let the server deliver what it has for us, then answer after those events ran.
        Gdk.Display.get_default().sync()
        GLib.idle_add(self.run_command, priority=GLib.PRIORITY_LOW)

    def finish(self, answer):
        send(answer)
        self.busy = False
        self.next_command()

    def run_command(self):
        line = self.pending.pop(0)
        try:
            request = json.loads(line)
            handler = getattr(self, "cmd_" + str(request.get("cmd")), None)
            if handler is None:
                self.finish({"error": "unknown command"})
            else:
                handler(request)
        except (ValueError, KeyError, TypeError, AttributeError) as error:
            self.finish({"error": str(error)})
        return False

    def widget(self, request):
        return self.widgets[request["widget"]]

    def cmd_text(self, _request):
        buffer = self.view.get_buffer()
        self.finish({
            "entry": self.entry.get_text(),
            "password": self.password.get_text(),
            "view": buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True),
        })

    def cmd_set(self, request):
        widget, text = self.widget(request), str(request["text"])
        if widget is self.view:
            widget.get_buffer().set_text(text)
        else:
            widget.set_text(text)
        self.finish({"ok": True})

    def cmd_select(self, request):
        widget, start, end = self.widget(request), int(request["start"]), int(request["end"])
        if widget is self.view:
            buffer = widget.get_buffer()
            buffer.select_range(buffer.get_iter_at_offset(start), buffer.get_iter_at_offset(end))
        else:
            widget.select_region(start, end)
        self.finish({"ok": True})

    def cmd_keys(self, _request):
        self.finish({"keys": list(self.keys)})

    def cmd_quit(self, _request):
        self.finish({"ok": True})
        Gtk.main_quit()

    def cmd_focus(self, request):
        widget = self.widget(request)
        gdk_window = self.window.get_window()
        self.window.present_with_time(GdkX11.x11_get_server_time(gdk_window))
        if isinstance(widget, Gtk.Entry):
            widget.grab_focus_without_selecting()  # keep the selection a test may have set
        else:
            widget.grab_focus()
        self.await_focus(widget)

    def await_focus(self, widget):
        """Answers once the widget has the keyboard focus of an active window, or on timeout."""
        handlers = []

        def done(focused):
            for obj, handler in handlers:
                obj.disconnect(handler)
            self.finish({"focused": focused})

        def timed_out():
            done(False)
            return False

        def check(*_args):
            if widget.has_focus():
                GLib.source_remove(timer)
                done(True)

        if widget.has_focus():
            self.finish({"focused": True})
            return
        timer = GLib.timeout_add(FOCUS_TIMEOUT_MS, timed_out)
        handlers.append((self.window, self.window.connect("notify::is-active", check)))
        handlers.append((widget, widget.connect("notify::has-focus", check)))

    def cmd_editable(self, request):
        """{"cmd":"editable","widget":W,"editable":bool} -> {"ok":true}"""
        self.widget(request).set_editable(bool(request["editable"]))
        self.finish({"ok": True})

    def cmd_unfocus(self, _request):
        """{"cmd":"unfocus"} -> {"ok":true}: the window stays active with no widget focused"""
        self.window.set_focus(None)
        self.finish({"ok": True})


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: fixture_app.py TITLE\n")
        return 2
    Gdk.set_allowed_backends("x11")
    Gtk.init(None)
    FixtureApp(sys.argv[1])
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
