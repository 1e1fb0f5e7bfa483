// velquin-test-tray-host: a stand-in for a desktop panel's status notifier
// host, for the window tests. It owns the watcher's name on the session bus
// and accepts every item, so the menu-bar item counts as shown. Prints
// "ready" once the name is owned and "registered {service}" for each item.

#include <gio/gio.h>

#include <cstdio>

namespace {

// Introspection data parsed once in main; only its first interface is exported.
constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in" name="service"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in" name="service"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Set in main before the loop runs and read when the bus connection arrives.
GDBusNodeInfo* node = nullptr;

void on_call(GDBusConnection* connection, const gchar*, const gchar* path, const gchar* interface,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // The "&s" form borrows the string from the parameters instead of copying it, so service lives
    // only as long as parameters.
    g_variant_get(parameters, "(&s)", &service);
    std::printf("registered %s\n", service);
    std::fflush(stdout);
    // A null destination broadcasts the signal to every listener on the object's path and
    // interface.
    g_dbus_connection_emit_signal(connection, nullptr, path, interface,
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service),
                                  nullptr);
  }
  // Every method, RegisterStatusNotifierHost included, gets an empty reply, so each caller is
  // accepted.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                 GError**, gpointer) {
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
    return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // RegisteredStatusNotifierItems always reads as an empty list, since registered items are
  // printed but not kept.
  return g_variant_new_strv(nullptr, 0);
}

// No set-property handler, as every property is read-only.
const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};

void on_bus(GDBusConnection* connection, const gchar*, gpointer) {
  // Exported when the bus is acquired, which GLib signals before the name is owned, so the object
  // exists by the time "ready" is printed.
  g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Quitting the loop makes main return 1.
void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) {
  std::fprintf(stderr, "the watcher's name cannot be owned\n");
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_name_lost, loop, nullptr);
  // The loop quits only when the name is lost, so reaching the return means failure.
  g_main_loop_run(loop);
  return 1;
}
