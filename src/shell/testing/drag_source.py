# A window that offers the files named on its command line as a drag of
# text/uri-list, as a file manager does; the drop test drags from it.
import sys
from urllib.parse import quote

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk  # noqa: E402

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
window.show_all()
Gtk.main()
