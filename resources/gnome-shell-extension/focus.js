// Tells Horavel, on the session bus, which application is in front: GNOME Shell lets no other program ask.
//
//   name       org.palix.Horavel.Shell
//   object     /org/palix/Horavel/Shell
//   GetFocus() -> (s app_id, s wm_class, u pid)
//   signal     FocusChanged(s app_id, s wm_class, u pid), on every change of the focused window
//
// app_id is the shell's application id (the desktop entry's file name, "window:N" when no entry matches), wm_class
// the Wayland app id or the X11 window class. Empty strings and pid 0 when no window has focus.
//
// What is in front is nobody else's business: no window title is sent at all, the signal goes only to Horavel's
// own connection (the owner of its bus name, the normal copy's or the QA copy's) and GetFocus answers no one else.
//
// This file is the body shared by both extension formats; the build puts it between the imports and the entry
// point of the format the installed shell reads.

const HORAVEL_BUS_NAME = 'org.palix.Horavel.Shell';
const HORAVEL_OBJECT_PATH = '/org/palix/Horavel/Shell';
const HORAVEL_INTERFACE_NAME = 'org.palix.Horavel.Shell';
// The names the program itself owns while it runs: the only connections told anything.
const HORAVEL_APP_NAMES = ['org.palix.Horavel', 'org.palix.Horavel.QA'];
const HORAVEL_INTERFACE = `
<node>
  <interface name="org.palix.Horavel.Shell">
    <method name="GetFocus">
      <arg type="s" name="app_id" direction="out"/>
      <arg type="s" name="wm_class" direction="out"/>
      <arg type="u" name="pid" direction="out"/>
    </method>
    <signal name="FocusChanged">
      <arg type="s" name="app_id"/>
      <arg type="s" name="wm_class"/>
      <arg type="u" name="pid"/>
    </signal>
  </interface>
</node>`;

function describeWindow(window) {
    if (!window)
        return ['', '', 0];
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    return [app ? app.get_id() : '', window.get_wm_class() || '', Math.max(0, window.get_pid())];
}

// Calls back with the unique names that own the program's names now (asked of the bus, not remembered: a caller is
// judged by who owns the name at the moment it asks).
function askAppOwners(done) {
    const owners = [];
    let pending = HORAVEL_APP_NAMES.length;
    for (const name of HORAVEL_APP_NAMES) {
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetNameOwner', new GLib.Variant('(s)', [name]), new GLib.VariantType('(s)'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                try {
                    owners.push(connection.call_finish(result).deepUnpack()[0]);
                } catch (e) {
                    // no owner: that copy of the program is not running
                }
                if (--pending === 0)
                    done(owners);
            });
    }
}

class HoravelShellFocus {
    enable() {
        this._last = null;
        this._owners = new Map(); // the program's name -> its owner's unique name, while it has one
        // The object first: whoever sees the name appear may ask it at once.
        this._object = Gio.DBusExportedObject.wrapJSObject(HORAVEL_INTERFACE, this);
        this._object.export(Gio.DBus.session, HORAVEL_OBJECT_PATH);
        this._focusId = global.display.connect('notify::focus-window', () => this._announce());
        // A copy of the program that appears (or takes its name after asking GetFocus in vain) hears what is in
        // front at once.
        this._watchIds = HORAVEL_APP_NAMES.map(name => Gio.bus_watch_name_on_connection(Gio.DBus.session, name,
            Gio.BusNameWatcherFlags.NONE,
            (connection, _name, owner) => {
                this._owners.set(name, owner);
                this._send(owner, describeWindow(global.display.focus_window));
            },
            () => this._owners.delete(name)));
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, HORAVEL_BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        global.display.disconnect(this._focusId);
        Gio.bus_unown_name(this._nameId);
        this._watchIds.forEach(id => Gio.bus_unwatch_name(id));
        this._watchIds = null;
        this._owners = null;
        this._object.unexport();
        this._object = null;
        this._last = null;
    }

    GetFocusAsync(_parameters, invocation) {
        const caller = invocation.get_sender();
        askAppOwners(owners => {
            if (!owners.includes(caller)) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                    'Only Horavel is told which application is in front');
                return;
            }
            invocation.return_value(new GLib.Variant('(ssu)', describeWindow(global.display.focus_window)));
        });
    }

    _send(destination, focus) {
        try {
            Gio.DBus.session.emit_signal(destination, HORAVEL_OBJECT_PATH, HORAVEL_INTERFACE_NAME, 'FocusChanged',
                new GLib.Variant('(ssu)', focus));
        } catch (e) {
            logError(e, 'Horavel: cannot tell the program which application is in front');
        }
    }

    _announce() {
        const focus = describeWindow(global.display.focus_window);
        // The shell notifies the same window again (e.g. when it is raised, or retitled); one signal per change is
        // enough.
        if (this._last && focus.every((value, i) => value === this._last[i]))
            return;
        this._last = focus;
        for (const owner of new Set(this._owners.values()))
            this._send(owner, focus);
    }
}
