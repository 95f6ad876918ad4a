// For Horavel's tests only, never installed with the program: GNOME Shell gives new Wayland windows no focus by
// themselves and offers no command to focus one, nor to tell where a window stands.
//
//   name     org.palix.HoravelTest at /org/palix/HoravelTest
//   Activate(s wm_class) -> b          focuses the first window of that class
//   Frame(s title) -> (b, i x, i y, i width, i height)   a window's frame as mutter places it
//   Focused() -> s                     the focused window's title
const {Gio} = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `
<node>
  <interface name="org.palix.HoravelTest">
    <method name="Activate">
      <arg type="s" name="wm_class" direction="in"/>
      <arg type="b" name="found" direction="out"/>
    </method>
    <method name="Frame">
      <arg type="s" name="title" direction="in"/>
      <arg type="b" name="found" direction="out"/>
      <arg type="i" name="x" direction="out"/>
      <arg type="i" name="y" direction="out"/>
      <arg type="i" name="width" direction="out"/>
      <arg type="i" name="height" direction="out"/>
    </method>
    <method name="Focused">
      <arg type="s" name="title" direction="out"/>
    </method>
  </interface>
</node>`;

function windows() {
    return global.get_window_actors().map(actor => actor.get_meta_window());
}

class TestAid {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, '/org/palix/HoravelTest');
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.palix.HoravelTest',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._nameId);
        this._object.unexport();
        this._object = null;
    }

    Activate(wmClass) {
        const window = windows().find(w => w.get_wm_class() === wmClass);
        if (!window)
            return false;
        Main.activateWindow(window, global.display.get_current_time_roundtrip());
        return true;
    }

    Frame(title) {
        const window = windows().find(w => w.get_title() === title);
        if (!window)
            return [false, 0, 0, 0, 0];
        const r = window.get_frame_rect();
        return [true, r.x, r.y, r.width, r.height];
    }

    Focused() {
        const window = global.display.focus_window;
        return window ? window.get_title() || '' : '';
    }
}

function init() {
    return new TestAid();
}
