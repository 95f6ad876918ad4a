#!/usr/bin/python3
"""A stand-in for systemd-logind on a private bus, for tests on machines where logind cannot run.

It owns org.freedesktop.login1 and answers the calls Horavel makes (GetSession, GetSessionByPID, GetUser and the
user's Display, Inhibit, ListInhibitors, the session's Active property). Tests drive it through
org.horavel.test.LogindControl: Sleep(b) emits PrepareForSleep(b), SetActive(b) and SetLocked(b) change the
session's properties, each emitted by the name's owner as a real logind would (QtDBus ignores signals from anyone
else); SetPidSessions(false) makes GetSessionByPID fail as it does for processes outside any session.

Usage: logind-standin.py [--ready-file PATH]   (talks to the bus in DBUS_SYSTEM_BUS_ADDRESS)
"""

import argparse
import os
import select
import sys

import dbus
import dbus.mainloop.glib
import dbus.service

import standin

BUS_NAME = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
MANAGER_IFACE = "org.freedesktop.login1.Manager"
SESSION_IFACE = "org.freedesktop.login1.Session"
USER_IFACE = "org.freedesktop.login1.User"
PROPS_IFACE = "org.freedesktop.DBus.Properties"
CONTROL_IFACE = "org.horavel.test.LogindControl"
SESSION_ID = "c1"
SESSION_PATH = MANAGER_PATH + "/session/" + SESSION_ID


class Session(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, SESSION_PATH)
        self.props = {"Id": dbus.String(SESSION_ID), "Active": dbus.Boolean(True), "LockedHint": dbus.Boolean(False)}

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface not in (SESSION_IFACE, "") or name not in self.props:
            raise dbus.exceptions.DBusException("No such property " + name,
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return self.props[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props if interface in (SESSION_IFACE, "") else {}

    @dbus.service.signal(PROPS_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set(self, name, value):
        self.props[name] = dbus.Boolean(value)
        self.PropertiesChanged(SESSION_IFACE, {name: dbus.Boolean(value)}, dbus.Array([], signature="s"))


class User(dbus.service.Object):
    def __init__(self, bus, uid):
        super().__init__(bus, "%s/user/_%d" % (MANAGER_PATH, uid))
        self.props = {"UID": dbus.UInt32(uid),
                      "Display": dbus.Struct((SESSION_ID, dbus.ObjectPath(SESSION_PATH)), signature="so")}

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface not in (USER_IFACE, "") or name not in self.props:
            raise dbus.exceptions.DBusException("No such property " + name,
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return self.props[name]


class Manager(dbus.service.Object):
    def __init__(self, bus, session):
        super().__init__(bus, MANAGER_PATH)
        self.session = session
        self.inhibitors = []  # (what, who, why, mode, uid, pid, read end of the pipe the caller holds open)
        self.users = {}
        self.pid_sessions = True

    @dbus.service.method(MANAGER_IFACE, in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        if session_id not in (SESSION_ID, "auto", ""):
            raise dbus.exceptions.DBusException("No session " + session_id,
                                                name="org.freedesktop.login1.NoSuchSession")
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER_IFACE, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        if not self.pid_sessions:
            raise dbus.exceptions.DBusException("PID %d does not belong to any known session" % pid,
                                                name="org.freedesktop.login1.NoSessionForPID")
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER_IFACE, in_signature="u", out_signature="o")
    def GetUser(self, uid):
        if uid not in self.users:
            self.users[uid] = User(self.connection, uid)
        return dbus.ObjectPath("%s/user/_%d" % (MANAGER_PATH, uid))

    @dbus.service.method(MANAGER_IFACE, in_signature="ssss", out_signature="h", sender_keyword="sender")
    def Inhibit(self, what, who, why, mode, sender=None):
        read_end, write_end = os.pipe()
        pid = int(self.connection.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "GetConnectionUnixProcessID", "s", (sender,)))
        uid = int(self.connection.get_unix_user(sender))
        self.inhibitors.append((what, who, why, mode, uid, pid, read_end))
        fd = dbus.types.UnixFd(write_end)  # dups the descriptor: the caller's copy is then the only one
        os.close(write_end)
        return fd

    @dbus.service.method(MANAGER_IFACE, in_signature="", out_signature="a(ssssuu)")
    def ListInhibitors(self):
        self._drop_released()
        return dbus.Array([(w, who, why, m, dbus.UInt32(u), dbus.UInt32(p)) for (w, who, why, m, u, p, _) in
                           self.inhibitors], signature="(ssssuu)")

    @dbus.service.signal(MANAGER_IFACE, signature="b")
    def PrepareForSleep(self, start):
        pass

    def _drop_released(self):
        alive = []
        for entry in self.inhibitors:
            fd = entry[-1]
            readable, _, _ = select.select([fd], [], [], 0)
            if readable and os.read(fd, 1) == b"":  # every write end closed: the lock was released
                os.close(fd)
            else:
                alive.append(entry)
        self.inhibitors = alive

    # The controls tests use; a real logind has none of these.
    @dbus.service.method(CONTROL_IFACE, in_signature="b", out_signature="")
    def Sleep(self, start):
        self.PrepareForSleep(start)

    @dbus.service.method(CONTROL_IFACE, in_signature="b", out_signature="")
    def SetActive(self, active):
        self.session.set("Active", active)

    @dbus.service.method(CONTROL_IFACE, in_signature="b", out_signature="")
    def SetLocked(self, locked):
        self.session.set("LockedHint", locked)

    @dbus.service.method(CONTROL_IFACE, in_signature="b", out_signature="")
    def SetPidSessions(self, enabled):
        self.pid_sessions = bool(enabled)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready-file", help="written once the name is owned")
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    address = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
    if not address:
        sys.exit("logind-standin: DBUS_SYSTEM_BUS_ADDRESS is not set")
    bus = dbus.bus.BusConnection(address)
    session = Session(bus)
    manager = Manager(bus, session)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)

    standin.serve(args.ready_file)
    del name, manager


if __name__ == "__main__":
    main()
