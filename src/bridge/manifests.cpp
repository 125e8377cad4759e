#include "bridge/manifests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "bridge/fs.h"
#include "platform/files.h"

namespace qt::bridge {
namespace {

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string registration_file_name() { return std::string(kHostName) + ".json"; }

std::string family_manifest_name(BrowserFamily family) {
  return std::string(kHostName) + "." + std::string(family_text(family)) + ".json";
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Writes the family manifest and the row's registration files. With
// `existing_only`, registration files that are not there stay absent.
Status write_registration(const Browser& row, const Env& env, bool existing_only) {
  const auto manifests = manifest_paths(row, env);
  const auto registrations = registration_paths(row, env);
  if (manifests.empty() || registrations.empty()) return err("That browser is not available on this system.");

  auto exe = env.exe_path ? env.exe_path() : own_exe_path();
  if (!exe) return err("Could not locate this application: " + exe.error());
  const std::string text = manifest_text(row.family, *exe);

  // Browsers read the manifests as the same user; 0644 is what they expect.
  if (auto st = fs::make_dirs(*env.data_dir); !st) return st;
  for (const auto& path : manifests)
    if (auto st = platform::write_file_atomic(path, text, 0644); !st) return st;

  for (const auto& path : registrations) {
    if (existing_only && !fs::exists(path)) continue;
    if (auto st = fs::make_dirs(path.substr(0, path.rfind('/'))); !st) return st;
    if (auto st = platform::write_file_atomic(path, text, 0644); !st) return st;
  }
  return {};
}

}  // namespace

std::vector<std::string> chrome_allowed_origins() {
  std::vector<std::string> out;
  for (auto id : chrome_extension_ids()) out.push_back("chrome-extension://" + std::string(id) + "/");
  return out;
}

std::string manifest_text(BrowserFamily family, const std::string& exe_path) {
  nlohmann::json m = {
      {"description", "Quorvia Time browser bridge"},
      {"name", std::string(kHostName)},
      {"path", exe_path},
      {"type", "stdio"},
  };
  if (family == BrowserFamily::gecko)
    m["allowed_extensions"] = nlohmann::json::array({std::string(firefox_extension_id())});
  else
    m["allowed_origins"] = chrome_allowed_origins();
  return m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> manifest_paths(const Browser& row, const Env& env) {
  if (row.linux_manifest_dirs.empty() || !env.data_dir || env.data_dir->empty()) return {};
  return {join(*env.data_dir, family_manifest_name(row.family))};
}

std::vector<std::string> registration_paths(const Browser& row, const Env& env) {
  if (!env.home || env.home->empty() || env.home->front() != '/') return {};
  std::vector<std::string> out;
  for (auto dir : row.linux_manifest_dirs)
    out.push_back(join(join(*env.home, dir), registration_file_name()));
  return out;
}

std::optional<std::string> find_browser_exe(const Browser& row, const Env& env) {
  for (auto name : row.linux_exe_names) {
    std::size_t start = 0;
    while (start <= env.path.size()) {
      std::size_t end = env.path.find(':', start);
      if (end == std::string::npos) end = env.path.size();
      const std::string dir = env.path.substr(start, end - start);
      start = end + 1;
      // Relative entries (also the empty one, meaning ".") would run whatever
      // the current folder holds.
      if (dir.empty() || dir.front() != '/') continue;
      std::string candidate = join(dir, name);
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

bool is_bridge_registered(const Browser& row, const Env& env) {
  for (const auto& path : registration_paths(row, env))
    if (fs::exists(path)) return true;
  return false;
}

bool browser_is_listed(const Browser& row, const Env& env) {
  return find_browser_exe(row, env).has_value() || !manifest_paths(row, env).empty();
}

db::BrowserInfo browser_info(const Browser& row, const Env& env) {
  db::BrowserInfo info;
  info.id = row.id;
  info.name = row.name;
  info.family = family_text(row.family);
  info.installed = find_browser_exe(row, env).has_value();
  info.connected = is_bridge_registered(row, env);
  info.installUrl = std::string(row.install_url);
  info.storeless = row.storeless;
  info.appKey = row.linux_app_key;
  info.bundled = false;
  return info;
}

Status bridge_connect(const std::string& id, const Env& env) {
  const Browser* row = find_browser(id);
  if (!row) return err("Unknown browser.");
  if (row->family == BrowserFamily::safari) return {};
  return write_registration(*row, env, false);
}

Status bridge_disconnect(const std::string& id, const Env& env) {
  const Browser* row = find_browser(id);
  if (!row) return err("Unknown browser.");
  if (row->family == BrowserFamily::safari) return {};
  for (const auto& path : registration_paths(*row, env))
    if (auto st = fs::remove_file(path); !st) return st;
  return {};
}

void refresh_bridge_manifests(const Env& env) {
  for (const auto& row : browsers()) {
    if (!is_bridge_registered(row, env)) continue;
    if (auto st = write_registration(row, env, true); !st)
      std::fprintf(stderr, "bridge: could not refresh %.*s's manifest: %s\n", static_cast<int>(row.id.size()),
                   row.id.data(), st.error().c_str());
  }
}

void refresh_bridge_manifests() { refresh_bridge_manifests(Env::from_process()); }

}  // namespace qt::bridge
