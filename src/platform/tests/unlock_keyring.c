/* Unlocks GNOME Keyring's login collection with its password, as the person
 * would by typing it, but without its prompt: through the keyring's own
 * call for that (the one its password manager uses), on the session bus.
 *   unlock_keyring [PASSWORD]   (the password is "pw" unless given)
 * For the tests of a keyring that comes up locked. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const char* kName = "org.freedesktop.secrets";
static const char* kService = "/org/freedesktop/secrets";

static int fail(const char* what, GError* error) {
  fprintf(stderr, "unlock_keyring: %s: %s\n", what, error ? error->message : "?");
  if (error) g_error_free(error);
  return 1;
}

int main(int argc, char** argv) {
  const char* password = argc > 1 ? argv[1] : "pw";
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) return fail("no session bus", error);
  /* A plain session: the password goes to the keyring unencrypted, on a
   * private bus. */
  GVariant* opened = g_dbus_connection_call_sync(
      bus, kName, kService, "org.freedesktop.Secret.Service", "OpenSession",
      g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
  if (!opened) return fail("OpenSession", error);
  GVariant* output = NULL;
  const char* session = NULL;
  g_variant_get(opened, "(v&o)", &output, &session);
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, strlen(password), 1), "text/plain");
  GVariant* done = g_dbus_connection_call_sync(
      bus, kName, kService, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
      "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret),
      NULL, G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
  if (!done) return fail("UnlockWithMasterPassword", error);
  g_variant_unref(done);
  g_variant_unref(output);
  g_variant_unref(opened);
  g_object_unref(bus);
  return 0;
}
