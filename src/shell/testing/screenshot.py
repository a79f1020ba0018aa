#!/usr/bin/env python3
"""Saves a picture of the X window given by its id to a PNG file, for
people to look at; prints nothing and fails quietly where GTK for Python is
missing."""
import sys

try:
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkX11", "3.0")
    from gi.repository import Gdk, GdkX11
except (ImportError, ValueError):
    sys.exit(0)

display = GdkX11.X11Display.get_default()
if display is None:
    sys.exit(0)
window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1]))
if window is None:
    sys.exit(0)
width, height = window.get_width(), window.get_height()
picture = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
if picture is not None:
    picture.savev(sys.argv[2], "png", [], [])
