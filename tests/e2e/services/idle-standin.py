#!/usr/bin/python3
"""Stand-ins for the desktops' idle-time services on the session bus, for tests.

  --mutter MS        own org.gnome.Mutter.IdleMonitor and answer GetIdletime with MS (uint64 milliseconds)
  --mutter-silent    own it, but never answer (a hung desktop service)
  --screensaver MS   own org.freedesktop.ScreenSaver and answer GetSessionIdleTime with MS (uint32)
  --ready-file PATH  written once the names are owned
"""

import argparse
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service

import standin


class Mutter(dbus.service.Object):
    def __init__(self, bus, ms, silent):
        super().__init__(bus, "/org/gnome/Mutter/IdleMonitor/Core")
        self.ms = ms
        self.silent = silent
        self.pending = []

    @dbus.service.method("org.gnome.Mutter.IdleMonitor", in_signature="", out_signature="t",
                         async_callbacks=("reply", "error"))
    def GetIdletime(self, reply, error):
        if self.silent:
            self.pending.append(reply)  # kept, never called
        else:
            reply(dbus.UInt64(self.ms))


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, ms):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.ms = ms

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="", out_signature="u")
    def GetSessionIdleTime(self):
        return dbus.UInt32(self.ms)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mutter", type=int)
    parser.add_argument("--mutter-silent", action="store_true")
    parser.add_argument("--screensaver", type=int)
    parser.add_argument("--ready-file")
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("idle-standin: DBUS_SESSION_BUS_ADDRESS is not set")
    bus = dbus.SessionBus()
    keep = []
    if args.mutter is not None or args.mutter_silent:
        keep.append(Mutter(bus, args.mutter or 0, args.mutter_silent))
        keep.append(dbus.service.BusName("org.gnome.Mutter.IdleMonitor", bus, do_not_queue=True))
    if args.screensaver is not None:
        keep.append(ScreenSaver(bus, args.screensaver))
        keep.append(dbus.service.BusName("org.freedesktop.ScreenSaver", bus, do_not_queue=True))

    standin.serve(args.ready_file)


if __name__ == "__main__":
    main()
