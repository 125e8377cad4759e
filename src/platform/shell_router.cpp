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

nlohmann::json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", {{"x", m.position.x}, {"y", m.position.y}}},
          {"size", {{"width", m.size.width}, {"height", m.size.height}}},
          {"workArea",
           {{"position", {{"x", m.work_position.x}, {"y", m.work_position.y}}},
            {"size", {{"width", m.work_size.width}, {"height", m.work_size.height}}}}},
          {"scaleFactor", m.scale_factor}};
}

// The reads of the calling window; false when `op` is none of them.
bool window_read(const Window& w, const std::string& op, const Responder& r) {
  auto size = [&](const Result<Size>& s) {
    if (s) r.answer_json({{"width", s->width}, {"height", s->height}});
    else r.reject(s.error());
  };
  if (op == "is_visible") return answer_result(r, w.is_visible()), true;
  if (op == "is_focused") return answer_result(r, w.is_focused()), true;
  if (op == "is_minimized") return answer_result(r, w.is_minimized()), true;
  if (op == "scale_factor") return answer_result(r, w.scale_factor()), true;
  if (op == "inner_size") return size(w.inner_size()), true;
  if (op == "outer_size") return size(w.outer_size()), true;
  if (op == "outer_position") {
    auto p = w.outer_position();
    if (p) r.answer_json({{"x", p->x}, {"y", p->y}});
    else r.reject(p.error());
    return true;
  }
  if (op == "theme") {
    auto t = w.theme();
    if (t) r.answer_json(nlohmann::json(*t == Theme::Dark ? "dark" : "light"));
    else r.reject(t.error());
    return true;
  }
  if (op == "current_monitor") {
    auto m = w.current_monitor();
    if (m) r.answer_json(monitor_json(*m));
    else r.answer("null");
    return true;
  }
  return false;
}

// Answers the shell's own commands; false when `op` is not one of them.
bool shell_command(Shell& shell, const ShellOptions& options, Opener* opener, const std::string& op,
                   const InvokeRequest& req, const Responder& r) {
  if (op == "app|version") return r.answer_json(nlohmann::json(options.version)), true;
  if (op == "app|name") return r.answer_json(nlohmann::json(options.product_name)), true;
  if (op == "app|identifier") return r.answer_json(nlohmann::json(options.identifier)), true;
  if (op == "app|bundle_type") return r.answer_json(nlohmann::json(options.bundle_type)), true;

  if (op == "window|primary_monitor") {
    auto m = shell.primary_monitor();
    return r.answer_json(m ? monitor_json(*m) : nlohmann::json()), true;
  }
  if (op == "window|available_monitors") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : shell.monitors()) list.push_back(monitor_json(m));
    return r.answer_json(list), true;
  }
  if (starts_with(op, "window|")) {
    auto w = shell.window(req.window);
    if (!w) return r.reject("window not found"), true;
    if (op == "window|close") return answer_status(r, w->close()), true;
    if (op == "window|start_dragging") return answer_status(r, w->start_dragging()), true;
    return window_read(*w, op.substr(7), r);
  }

  // Pages keep their listeners themselves; asking here is what the grant gates.
  if (op == "event|listen" || op == "event|unlisten") return r.answer("null"), true;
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
    bool allowed = options.grant ? opener_allows(*options.grant, url) : openable_url(url);
    if (!allowed) return r.reject("Not allowed to open url " + url), true;
    if (!opener) return r.reject("no opener"), true;
    return answer_status(r, opener->open(url)), true;
  }
  return false;
}

// Modules the shell answers itself: an operation of theirs it does not know
// does not exist.
bool shell_module(const std::string& op) {
  for (const char* m : {"app|", "window|", "event|", "autostart|", "opener|"})
    if (starts_with(op, m)) return true;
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

bool page_may_listen(const ShellOptions& options, const std::string& window) {
  return !options.grant || grant_allows(*options.grant, window, "event|listen");
}

void route_invoke(Shell& shell, const ShellOptions& options, Opener* opener,
                  const InvokeHandler& handler, const InvokeRequest& request, Responder responder) {
  if (request.origin != own_origin(options)) return responder.reject(not_allowed(request.name));
  if (starts_with(request.name, "plugin:")) {
    std::string op = request.name.substr(7);
    if (options.grant && !grant_allows(*options.grant, request.window, op))
      return responder.reject(not_allowed(request.name));
    if (shell_command(shell, options, opener, op, request, responder)) return;
    if (shell_module(op)) return responder.reject("Command " + request.name + " not found");
  }
  if (!handler) return responder.reject("Command " + request.name + " not found");
  handler(request, std::move(responder));
}

}  // namespace qt::platform
