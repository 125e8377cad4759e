#include "platform/linux/gtk_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os_error.h"

namespace qt::platform {

Result<std::string> runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (xdg && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(xdg);
  std::string dir = "/tmp/quorvia-time-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(dir + ": " + os_error_text(errno));
  // /tmp is shared: only a private folder of our own will do.
  if (lstat(dir.c_str(), &st) != 0) return err(dir + ": " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return err(dir + " is not a private folder of this user");
  return dir;
}

SingleInstance::~SingleInstance() {
  release();
  if (app_) g_object_unref(app_);
}

int SingleInstance::on_command_line(GApplication*, void* command_line, void* self) {
  auto* me = static_cast<SingleInstance*>(self);
  auto* cl = G_APPLICATION_COMMAND_LINE(command_line);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cl);
  if (me->handler_) me->handler_(args, cwd ? cwd : "");
  return 0;
}

Result<InstanceRole> SingleInstance::claim(const std::string& identifier, const std::vector<std::string>& argv,
                                           SecondInstanceHandler handler) {
  if (app_) return err("the single instance is already claimed");
  identifier_ = identifier;
  handler_ = std::move(handler);
  app_ = g_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  if (!app_) return err("invalid application identifier " + identifier);
  g_signal_connect(app_, "command-line", G_CALLBACK(&SingleInstance::on_command_line), this);

  GError* error = nullptr;
  if (g_application_register(app_, nullptr, &error)) {
    if (g_application_get_is_remote(app_)) {
      // Sends our arguments and working directory to the running instance.
      std::vector<char*> args;
      std::vector<std::string> copy = argv;
      for (auto& a : copy) args.push_back(a.data());
      args.push_back(nullptr);
      (void)g_application_run(app_, static_cast<int>(copy.size()), args.data());
      return InstanceRole::HandedOver;
    }
    on_bus_ = g_application_get_dbus_connection(app_) != nullptr;
  } else {
    std::fprintf(stderr, "single instance: %s\n", error ? error->message : "could not register");
    g_clear_error(&error);
  }

  // The lock also guards against an instance that runs without a bus.
  auto dir = runtime_folder();
  if (!dir) {
    std::fprintf(stderr, "single instance: %s\n", dir.error().c_str());
    return InstanceRole::Primary;
  }
  std::string path = *dir + "/" + identifier + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "single instance: %s: %s\n", path.c_str(), os_error_text(errno).c_str());
    return InstanceRole::Primary;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (e == EWOULDBLOCK) return InstanceRole::HandedOver;
    std::fprintf(stderr, "single instance: %s: %s\n", path.c_str(), os_error_text(e).c_str());
    return InstanceRole::Primary;
  }
  lock_fd_ = fd;
  return InstanceRole::Primary;
}

void SingleInstance::release() {
  if (app_ && on_bus_) {
    if (GDBusConnection* bus = g_application_get_dbus_connection(app_)) {
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", identifier_.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) g_variant_unref(r);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    on_bus_ = false;
  }
  if (lock_fd_ >= 0) {
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace qt::platform
