#include "platform/shell_router.h"

#include <algorithm>

namespace qt::platform {
namespace {

std::string not_allowed(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void answer_status(const Responder& r, const Status& s) {
  if (s) r.answer("null");
  else r.reject(s.error());
}

template <class T>
void answer_result(const Responder& r, const Result<T>& v) {
  if (v) r.answer_json(nlohmann::json(*v));
  else r.reject(v.error());
}

std::string string_arg(const InvokeRequest& req, const char* key) {
  if (req.raw || !req.args.is_object()) return {};
  auto it = req.args.find(key);
  return it != req.args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Answers the shell's own commands; false when `op` is not one of them.
bool shell_command(Shell& shell, const ShellOptions& options, Opener* opener, const std::string& op,
                   const InvokeRequest& req, const Responder& r) {
  if (op == "app|version") return r.answer_json(nlohmann::json(options.version)), true;
  if (op == "app|name") return r.answer_json(nlohmann::json(options.product_name)), true;
  if (op == "app|identifier") return r.answer_json(nlohmann::json(options.identifier)), true;

  if (starts_with(op, "window|")) {
    auto w = shell.window(req.window);
    if (!w) return r.reject("window not found"), true;
    if (op == "window|close") return answer_status(r, w->close()), true;
    if (op == "window|start_dragging") return answer_status(r, w->start_dragging()), true;
    if (op == "window|is_visible") return answer_result(r, w->is_visible()), true;
    if (op == "window|is_focused") return answer_result(r, w->is_focused()), true;
    if (op == "window|theme") {
      auto t = w->theme();
      if (t) r.answer_json(nlohmann::json(*t == Theme::Dark ? "dark" : "light"));
      else r.reject(t.error());
      return true;
    }
    return false;
  }

  if (op == "event|emit" || op == "event|emit_to") {
    std::string event = string_arg(req, "event");
    if (event.empty()) return r.reject("invalid args `event` for command `" + req.name + "`"), true;
    nlohmann::json payload = req.args.is_object() && req.args.contains("payload") ? req.args["payload"]
                                                                                   : nlohmann::json();
    if (op == "event|emit") {
      shell.emit(event, payload);
    } else {
      std::string target = string_arg(req, "target");
      if (target.empty()) return r.reject("invalid args `target` for command `" + req.name + "`"), true;
      shell.emit_to(target, event, payload);
    }
    return r.answer("null"), true;
  }

  if (op == "autostart|is_enabled") return answer_result(r, shell.autostart_enabled()), true;
  if (op == "autostart|enable") return answer_status(r, shell.set_autostart(true)), true;
  if (op == "autostart|disable") return answer_status(r, shell.set_autostart(false)), true;

  if (op == "opener|open_url") {
    std::string url = string_arg(req, "url");
    if (!openable_url(url)) return r.reject("Not allowed to open url " + url), true;
    if (!opener) return r.reject("no opener"), true;
    return answer_status(r, opener->open(url)), true;
  }
  return false;
}

}  // namespace

std::string own_origin(const ShellOptions& options) { return options.scheme + "://" + options.host; }

bool openable_url(const std::string& url) {
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* p : {"http://", "https://", "mailto:", "tel:"})
    if (starts_with(lower, p) && lower.size() > std::char_traits<char>::length(p)) return true;
  return false;
}

void route_invoke(Shell& shell, const ShellOptions& options, Opener* opener,
                  const InvokeHandler& handler, const InvokeRequest& request, Responder responder) {
  if (request.origin != own_origin(options)) return responder.reject(not_allowed(request.name));
  if (starts_with(request.name, "plugin:")) {
    const auto& granted = options.plugin_windows;
    if (!granted.empty() && std::find(granted.begin(), granted.end(), request.window) == granted.end())
      return responder.reject(not_allowed(request.name));
    if (shell_command(shell, options, opener, request.name.substr(7), request, responder)) return;
  }
  if (!handler) return responder.reject("Command " + request.name + " not found");
  handler(request, std::move(responder));
}

}  // namespace qt::platform
