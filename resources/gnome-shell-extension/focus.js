// Tells Horavel, on the session bus, which window is in front: GNOME Shell lets no other program ask.
//
//   name       org.palix.Horavel.Shell
//   object     /org/palix/Horavel/Shell
//   GetFocus() -> (s app_id, s wm_class, s title, u pid)
//   signal     FocusChanged(s app_id, s wm_class, s title, u pid), on every change of the focused window
//
// app_id is the shell's application id (the desktop entry's file name, "window:N" when no entry matches), wm_class
// the Wayland app id or the X11 window class. Empty strings and pid 0 when no window has focus.
//
// This file is the body shared by both extension formats; the build puts it between the imports and the entry
// point of the format the installed shell reads.

const HORAVEL_BUS_NAME = 'org.palix.Horavel.Shell';
const HORAVEL_OBJECT_PATH = '/org/palix/Horavel/Shell';
const HORAVEL_INTERFACE = `
<node>
  <interface name="org.palix.Horavel.Shell">
    <method name="GetFocus">
      <arg type="s" name="app_id" direction="out"/>
      <arg type="s" name="wm_class" direction="out"/>
      <arg type="s" name="title" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
    <signal name="FocusChanged">
      <arg type="s" name="app_id"/>
      <arg type="s" name="wm_class"/>
      <arg type="s" name="title"/>
      <arg type="u" name="pid"/>
    </signal>
  </interface>
</node>`;

function describeWindow(window) {
    if (!window)
        return ['', '', '', 0];
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    return [app ? app.get_id() : '', window.get_wm_class() || '', window.get_title() || '',
        Math.max(0, window.get_pid())];
}

class HoravelShellFocus {
    enable() {
        this._last = null;
        // The object first: whoever sees the name appear may ask it at once.
        this._object = Gio.DBusExportedObject.wrapJSObject(HORAVEL_INTERFACE, this);
        this._object.export(Gio.DBus.session, HORAVEL_OBJECT_PATH);
        this._focusId = global.display.connect('notify::focus-window', () => this._announce());
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, HORAVEL_BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        global.display.disconnect(this._focusId);
        Gio.bus_unown_name(this._nameId);
        this._object.unexport();
        this._object = null;
        this._last = null;
    }

    GetFocus() {
        return describeWindow(global.display.focus_window);
    }

    _announce() {
        const focus = describeWindow(global.display.focus_window);
        // The shell notifies the same window again (e.g. when it is raised); one signal per change is enough.
        if (this._last && focus.every((value, i) => value === this._last[i]))
            return;
        this._last = focus;
        this._object.emit_signal('FocusChanged', new GLib.Variant('(sssu)', focus));
    }
}
