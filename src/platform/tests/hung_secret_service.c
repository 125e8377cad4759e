/* A Secret Service that hangs: it owns org.freedesktop.secrets on the session
 * bus and never answers a call, like a keyring daemon that is stuck. Prints
 * "owned" once the name is its own; ends on SIGTERM or SIGINT.
 * For the start's end-to-end test. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

static GDBusMessage* drop_calls(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                                gpointer data) {
  (void)bus;
  (void)data;
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message); /* unanswered: the caller waits out its own timeout */
    return NULL;
  }
  return message;
}

static void on_acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
  (void)bus;
  (void)name;
  (void)data;
  printf("owned\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* bus, const gchar* name, gpointer loop) {
  (void)bus;
  fprintf(stderr, "could not own %s\n", name);
  g_main_loop_quit(loop);
}

static gboolean on_signal(gpointer loop) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(void) {
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, drop_calls, NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, on_signal, loop);
  g_unix_signal_add(SIGINT, on_signal, loop);
  guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                                             on_acquired, on_lost, loop, NULL);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  g_object_unref(bus);
  return 0;
}
