#include "platform/linux/gtk_desktop_entries.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/linux/display_backend.h"
#include "platform/os_error.h"

namespace qt::platform {
namespace {

// $<var> when absolute, else $HOME/<fallback>.
Result<std::string> xdg_folder(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return std::string(v);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/" + fallback;
  return err("no home folder");
}

Status make_dirs(const std::string& dir) {
  std::string path;
  std::stringstream parts(dir);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += "/" + part;
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return err(path + ": " + os_error_text(errno));
  }
  return {};
}

bool single_line(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

Status write_file(const std::string& dir, const std::string& name, const std::string& text) {
  if (auto s = make_dirs(dir); !s) return s;
  std::string path = dir + "/" + name;
  if (auto s = write_file_atomic(path, text, 0644); !s) return err(path + ": " + s.error());
  return {};
}

bool valid_scheme(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

Result<std::string> desktop_exec(const std::string& exe, const std::string& code) {
  std::string quoted = "\"";
  for (unsigned char c : exe) {
    if (c < 0x20 || c == 0x7f) return err("the program path cannot be written to a desktop entry");
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += static_cast<char>(c);
  }
  quoted += '"';
  // Launchers look for the program named first before they expand "%%", so
  // a path holding "%" is not found there: a shell that starts it comes first.
  if (exe.find('%') != std::string::npos) quoted = "/bin/sh -c \"exec \\\"\\$0\\\" \\\"\\$@\\\"\" " + quoted;
  // The value is itself an escaped string: its backslashes double once more.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  if (!code.empty()) out += " " + code;
  return out;
}

Status write_scheme_handler_entry(const std::string& identifier, const std::string& name, const std::string& scheme,
                                  const std::string& exe) {
  if (!valid_scheme(scheme)) return err("invalid URL scheme `" + scheme + "`");
  if (!single_line(name)) return err("invalid program name");
  auto dir = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!dir) return Error{dir.error()};
  auto exec = desktop_exec(exe, "%u");
  if (!exec) return Error{exec.error()};
  std::string file = identifier + ".desktop";
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + *exec +
                     "\nTerminal=false\nMimeType=x-scheme-handler/" + scheme + ";\n";
  if (auto s = write_file(*dir + "/applications", file, text); !s) return s;

  std::string mime = "x-scheme-handler/" + scheme;
  const char* argv[] = {"xdg-mime", "default", file.c_str(), mime.c_str(), nullptr};
  GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL);
  ChildEnvironment env;
  (void)g_spawn_async(nullptr, const_cast<char**>(argv), env.envp(), flags, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<bool> autostart_entry_enabled(const std::string& identifier) {
  auto dir = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!dir) return Error{dir.error()};
  std::ifstream in(*dir + "/autostart/" + identifier + ".desktop");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line))
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  return true;
}

Status write_autostart_entry(const std::string& identifier, const std::string& name, const std::string& exe) {
  if (!single_line(name)) return err("invalid program name");
  auto dir = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!dir) return Error{dir.error()};
  auto exec = desktop_exec(exe, "");
  if (!exec) return Error{exec.error()};
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + *exec +
                     "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return write_file(*dir + "/autostart", identifier + ".desktop", text);
}

Status remove_autostart_entry(const std::string& identifier) {
  auto dir = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!dir) return Error{dir.error()};
  std::string path = *dir + "/autostart/" + identifier + ".desktop";
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) return err(path + ": " + os_error_text(errno));
  return {};
}

}  // namespace qt::platform
