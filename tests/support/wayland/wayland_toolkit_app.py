#!/usr/bin/env python3
# A native Wayland window with one text entry in a toolkit other than GTK 3: GTK 4 (GtkEntry)
# or Qt 5 (QLineEdit). Prints "focus" once the entry has the keyboard focus and "text:TEXT"
# after every change of its text, one line each, as wayland_entry_app.py does.
#   wayland_toolkit_app.py gtk4|qt5 APP_ID
import sys


def say(line):
    print(line, flush=True)


def gtk4(app_id):
    import gi

    gi.require_version("Gtk", "4.0")
    from gi.repository import GLib, Gtk

    GLib.set_prgname(app_id)
    Gtk.init()
    window = Gtk.Window(title="GTK 4")
    entry = Gtk.Entry()
    window.set_child(entry)
    entry.connect("changed", lambda e: say("text:" + e.get_text()))
    # The entry's focus within the window comes first; the keyboard's once the compositor
    # activates the window.
    window.connect("notify::is-active", lambda w, _: w.is_active() and say("focus"))
    loop = GLib.MainLoop()
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.present()
    entry.grab_focus()
    loop.run()


def qt5(app_id):
    from PyQt5.QtCore import QEvent, QObject
    from PyQt5.QtWidgets import QApplication, QLineEdit

    app = QApplication(["qt5", "-platform", "wayland"])
    app.setDesktopFileName(app_id)

    class Focus(QObject):
        def eventFilter(self, _watched, event):
            if event.type() == QEvent.FocusIn:
                say("focus")
            return False

    entry = QLineEdit()
    entry.setWindowTitle("Qt 5")
    watcher = Focus()
    entry.installEventFilter(watcher)
    entry.textChanged.connect(lambda text: say("text:" + text))
    entry.show()
    entry.activateWindow()
    entry.setFocus()
    app.exec_()


if __name__ == "__main__":
    {"gtk4": gtk4, "qt5": qt5}[sys.argv[1]](sys.argv[2])
