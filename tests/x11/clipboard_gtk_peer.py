#!/usr/bin/env python3
"""GTK applications on the clipboard, for the tests (one line per event on standard output).

  image WIDTH HEIGHT  copies an image, which GTK encodes in each format only when asked;
                      prints "ready" once it owns the clipboard.
  history             reads the text of every new owner, as a clipboard history tool does;
                      prints "read <text>" for each read.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def copy_image(width, height):
    # Noise, so that the encoders have real work to do.
    data = GLib.Bytes.new(os.urandom(width * height * 3))
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(
        data, GdkPixbuf.Colorspace.RGB, False, 8, width, height, width * 3)
    window = Gtk.Window()
    window.realize()
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_image(pixbuf)
    GLib.idle_add(lambda: say("ready"))
    Gtk.main()


def history():
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def got(_clipboard, text):
        if text is not None:
            say("read " + text.replace("\n", " "))

    clipboard.connect("owner-change", lambda c, _event: c.request_text(got))
    GLib.idle_add(lambda: say("ready"))
    Gtk.main()


if __name__ == "__main__":
    if sys.argv[1] == "image":
        copy_image(int(sys.argv[2]), int(sys.argv[3]))
    else:
        history()
