#!/usr/bin/python3
# A stand-in for logind on a private bus: owns org.freedesktop.login1 and
# answers Manager.Inhibit with one end of a pipe, as logind does with its
# inhibitor's pipe, recording each call and when the caller closed its end.
#   logind_standin.py ADDRESS RECORD [answer|stall] [TRANSCRIPT]
# RECORD gets "ready", then per call "inhibit WHAT|WHO|WHY|MODE" and, when
# TRANSCRIPT is given, "seen N" (the lines a simulator's transcript held at
# the call), and "released" once the caller's end is closed.
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

address, record_path = sys.argv[1], sys.argv[2]
mode = sys.argv[3] if len(sys.argv) > 3 else "answer"
transcript = sys.argv[4] if len(sys.argv) > 4 else None
record = open(record_path, "a", buffering=1)


class Manager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h",
                         async_callbacks=("reply", "error"))
    def Inhibit(self, what, who, why, how, reply, error):
        record.write("inhibit %s|%s|%s|%s\n" % (what, who, why, how))
        if transcript is not None:
            try:
                seen = open(transcript).read().splitlines()
            except OSError:
                seen = []
            record.write("seen %d\n" % sum(1 for line in seen if " S " in line))
        if mode == "stall":
            return  # never answered: the caller's time-out
        readable, writable = os.pipe()
        reply(dbus.types.UnixFd(writable))  # duplicated by the message
        os.close(writable)

        def closed(fd, condition):
            record.write("released\n")
            os.close(fd)
            return False

        GLib.io_add_watch(readable, GLib.IO_HUP | GLib.IO_ERR, closed)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
name = dbus.service.BusName("org.freedesktop.login1", bus)
manager = Manager(bus, "/org/freedesktop/login1")
record.write("ready\n")
GLib.MainLoop().run()
