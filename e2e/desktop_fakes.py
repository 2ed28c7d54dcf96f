#!/usr/bin/python3
"""Small fake desktop services on the session bus, for the end-to-end tests.

    desktop_fakes.py watcher        a StatusNotifierWatcher (a tray host)
    desktop_fakes.py notifications  an org.freedesktop.Notifications server

Runs under Debian's python3 (python3-gi). It talks to the test over its
standard streams, one line each way: it prints "ready" once its bus name is
taken, then answers each command line with one JSON line. It ends when its
input closes or after LIFETIME seconds, whichever comes first.

watcher commands:        items | describe | click LABEL
notifications commands:  calls | fail TEXT | succeed
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

LIFETIME = 300
CALL_TIMEOUT_MS = 5000

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def reply(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Watcher:
    bus_name = "org.kde.StatusNotifierWatcher"
    path = "/StatusNotifierWatcher"
    xml = WATCHER_XML

    def __init__(self, bus):
        self.bus = bus
        self.items = []  # (bus name, object path)

    def method(self, name, params, invocation):
        if name == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            sender = invocation.get_sender()
            # Items register either their object path or their bus name.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            if item not in self.items:
                self.items.append(item)
            invocation.return_value(None)
            self.bus.emit_signal(None, self.path, self.bus_name, "StatusNotifierItemRegistered",
                                 GLib.Variant("(s)", (item[0] + item[1],)))
        elif name == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", name)

    def prop(self, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [a + b for a, b in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def call(self, dest, path, iface, method, args, reply_type):
        return self.bus.call_sync(dest, path, iface, method, args, reply_type,
                                  Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None).unpack()

    def layout(self, dest, menu_path):
        _, root = self.call(dest, menu_path, "com.canonical.dbusmenu", "GetLayout",
                            GLib.Variant("(iias)", (0, -1, [])), GLib.VariantType("(u(ia{sv}av))"))

        def walk(node):
            ident, props, children = node
            out = {"id": ident}
            out.update(props)
            out["children"] = [walk(c) for c in children]
            return out

        return walk(root)

    def describe(self):
        out = []
        for dest, path in self.items:
            (props,) = self.call(dest, path, "org.freedesktop.DBus.Properties", "GetAll",
                                 GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                                 GLib.VariantType("(a{sv})"))
            item = {k: v for k, v in props.items() if isinstance(v, (str, int, bool, float))}
            if "Menu" in props:
                item["Menu"] = props["Menu"]
                item["menu"] = self.layout(dest, props["Menu"])["children"]
            out.append(item)
        return out

    def click(self, label):
        for dest, path in self.items:
            (menu_path,) = self.call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                                     GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                     GLib.VariantType("(v)"))
            for entry in self.layout(dest, menu_path)["children"]:
                if entry.get("label") == label:
                    self.call(dest, menu_path, "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (entry["id"], "clicked", GLib.Variant("i", 0), 0)), None)
                    return True
        return False

    def command(self, line):
        word, _, rest = line.partition(" ")
        if word == "items":
            return [a + b for a, b in self.items]
        if word == "describe":
            return self.describe()
        if word == "click":
            return self.click(rest)
        return {"error": "unknown command " + word}


class Notifications:
    bus_name = "org.freedesktop.Notifications"
    path = "/org/freedesktop/Notifications"
    xml = NOTIFICATIONS_XML

    def __init__(self, bus):
        self.bus = bus
        self.calls = []
        self.failure = None
        self.next_id = 1

    def method(self, name, params, invocation):
        if name == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            self.calls.append({"app": app, "summary": summary, "body": body, "icon": icon,
                               "actions": actions, "timeout": timeout})
            if self.failure is not None:
                invocation.return_dbus_error("org.freedesktop.Notifications.Error.Refused", self.failure)
                return
            invocation.return_value(GLib.Variant("(u)", (self.next_id,)))
            self.next_id += 1
        elif name == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif name == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tavelo-tests", "1", "1.2")))
        elif name == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", name)

    def prop(self, name):
        return None

    def command(self, line):
        word, _, rest = line.partition(" ")
        if word == "calls":
            return self.calls
        if word == "fail":
            self.failure = rest
            return True
        if word == "succeed":
            self.failure = None
            return True
        return {"error": "unknown command " + word}


def main(role):
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service = {"watcher": Watcher, "notifications": Notifications}[role](bus)
    node = Gio.DBusNodeInfo.new_for_xml(service.xml)
    bus.register_object(service.path, node.interfaces[0],
                        lambda c, s, p, i, m, params, inv: service.method(m, params, inv),
                        lambda c, s, p, i, name: service.prop(name), None)

    def acquired(*_):
        reply("ready")

    def lost(*_):
        reply({"error": "could not own " + service.bus_name})
        loop.quit()

    Gio.bus_own_name_on_connection(bus, service.bus_name, Gio.BusNameOwnerFlags.NONE, acquired, lost)

    def on_input(channel, condition):
        if condition & (GLib.IO_HUP | GLib.IO_ERR):
            loop.quit()
            return False
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            reply(service.command(line.rstrip("\n")))
        except GLib.Error as e:
            reply({"error": e.message})
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_input)
    GLib.timeout_add_seconds(LIFETIME, loop.quit)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
