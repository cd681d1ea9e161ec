#!/usr/bin/env python3
# A window titled "drag source" at X, Y whose button can be dragged: it offers the file given
# as a file drop (text/uri-list), as a file manager does. For the window tests of drops.
# Usage: drag_source.py FILE X Y
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
uri = GLib.filename_to_uri(path, None)
window = Gtk.Window(title="drag source")
window.set_default_size(100, 80)
window.move(x, y)
button = Gtk.Button(label="file")
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
button.drag_source_add_uri_targets()
button.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris([uri]))
window.add(button)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
