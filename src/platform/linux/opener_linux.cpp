#include "platform/linux/opener_linux.h"

#include <gio/gio.h>

#include "platform/linux/display_backend.h"

namespace qt::platform {

namespace {
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}
}  // namespace

Status LinuxOpener::open(const std::string& target) {
  std::string uri = target;
  if (!target.empty() && target.front() == '/') {
    GFile* file = g_file_new_for_path(target.c_str());
    char* u = g_file_get_uri(file);
    uri = u;
    g_free(u);
    g_object_unref(file);
  }
  GAppLaunchContext* context = g_app_launch_context_new();
  restore_child_backend(context);
  GError* error = nullptr;
  bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (!launched) return err(take_message(error));
  return {};
}

Status LinuxOpener::spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return err("empty command");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildEnvironment env;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, args.data(), env.envp(), flags, nullptr, nullptr, nullptr, &error)) {
    return err(take_message(error));
  }
  return {};
}

}  // namespace qt::platform
