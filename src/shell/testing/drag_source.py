# A window that offers the files named on its command line as a drag of
# text/uri-list, as a file manager does; the drop test drags from it. While
# the drag runs, the file named by DRAG_STATE says whether it is over
# another program's window and the action last answered: "other 1", or
# "own 0" over this window or none.
import os
import sys
from urllib.parse import quote

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
gi.require_version('GdkX11', '3.0')
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

uris = ['file://' + quote(path) for path in sys.argv[1:]]
window = Gtk.Window(title='drag source')
window.set_default_size(200, 200)
window.move(1300, 0)
button = Gtk.Button(label='drag me')
window.add(button)
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
button.drag_source_add_uri_targets()
button.connect('drag-data-get', lambda widget, context, data, info, time: data.set_uris(uris))
window.connect('destroy', Gtk.main_quit)
state = os.environ.get('DRAG_STATE')


def begun(widget, context):
    def write():
        dest = context.get_dest_window()
        other = dest is not None and GdkX11.X11Window.get_xid(dest) != window.get_window().get_xid()
        with open(state + '.new', 'w') as f:
            f.write('%s %d\n' % ('other' if other else 'own', int(context.get_selected_action())))
        os.replace(state + '.new', state)
        return GLib.SOURCE_CONTINUE

    timer = GLib.timeout_add(20, write)
    widget.connect('drag-end', lambda *_: GLib.source_remove(timer))


if state:
    button.connect('drag-begin', begun)
window.show_all()
Gtk.main()
