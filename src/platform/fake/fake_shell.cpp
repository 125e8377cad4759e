#include "platform/fake/fake_shell.h"

#include <algorithm>

#include "platform/shell_router.h"

namespace qt::platform {

FakeWindow::FakeWindow(FakeShell* shell, WindowSpec spec) : shell_(shell), spec_(std::move(spec)) {
  visible = spec_.visible;
  focused = spec_.visible && spec_.focus;
  always_on_top = spec_.always_on_top;
  skip_taskbar = spec_.skip_taskbar;
  size = {static_cast<uint32_t>(spec_.width), static_cast<uint32_t>(spec_.height)};
}

Status FakeWindow::op(const char* name) const {
  const_cast<FakeWindow*>(this)->ops.push_back(name);
  if (!alive_) return err("window not found");
  if (failing.count(name)) return err(std::string("fake failure: ") + name);
  return {};
}

Status FakeWindow::show() {
  if (auto s = op("show"); !s) return s;
  visible = true;
  minimized = false;
  return {};
}
Status FakeWindow::hide() {
  if (auto s = op("hide"); !s) return s;
  visible = false;
  focused = false;
  return {};
}
Status FakeWindow::set_focus() {
  if (auto s = op("set_focus"); !s) return s;
  focused = true;
  return {};
}
Status FakeWindow::close() {
  if (auto s = op("close"); !s) return s;
  shell_->request_close(spec_.label);
  return {};
}
Status FakeWindow::destroy() {
  if (auto s = op("destroy"); !s) return s;
  shell_->drop(spec_.label);
  return {};
}
Status FakeWindow::set_always_on_top(bool on) {
  if (auto s = op("set_always_on_top"); !s) return s;
  always_on_top = on;
  return {};
}
Status FakeWindow::set_skip_taskbar(bool skip) {
  if (auto s = op("set_skip_taskbar"); !s) return s;
  skip_taskbar = skip;
  return {};
}
Status FakeWindow::set_position(Position outer) {
  if (auto s = op("set_position"); !s) return s;
  position = outer;
  return {};
}
Status FakeWindow::set_size(Size inner) {
  if (auto s = op("set_size"); !s) return s;
  size = inner;
  return {};
}
Status FakeWindow::center() { return op("center"); }
Status FakeWindow::repaint() { return op("repaint"); }
Status FakeWindow::start_dragging() { return op("start_dragging"); }

Result<bool> FakeWindow::is_visible() const {
  if (auto s = op("is_visible"); !s) return Error{s.error()};
  return visible;
}
Result<bool> FakeWindow::is_focused() const {
  if (auto s = op("is_focused"); !s) return Error{s.error()};
  return focused;
}
Result<bool> FakeWindow::is_minimized() const {
  if (auto s = op("is_minimized"); !s) return Error{s.error()};
  return minimized;
}
Result<Position> FakeWindow::outer_position() const {
  if (auto s = op("outer_position"); !s) return Error{s.error()};
  return position;
}
Result<Size> FakeWindow::outer_size() const {
  if (auto s = op("outer_size"); !s) return Error{s.error()};
  return size;
}
Result<Size> FakeWindow::inner_size() const {
  if (auto s = op("inner_size"); !s) return Error{s.error()};
  return size;
}
Result<double> FakeWindow::scale_factor() const {
  if (auto s = op("scale_factor"); !s) return Error{s.error()};
  return scale;
}
Result<Theme> FakeWindow::theme() const {
  if (auto s = op("theme"); !s) return Error{s.error()};
  return theme_value;
}
Result<Monitor> FakeWindow::current_monitor() const {
  if (auto s = op("current_monitor"); !s) return Error{s.error()};
  for (const auto& m : shell_->monitor_list) {
    if (position.x >= m.position.x && position.y >= m.position.y &&
        position.x < m.position.x + static_cast<int64_t>(m.size.width) &&
        position.y < m.position.y + static_cast<int64_t>(m.size.height))
      return m;
  }
  if (auto p = shell_->primary_monitor()) return *p;
  return err("no monitor");
}
Status FakeWindow::eval(const std::string& script) {
  if (auto s = op("eval"); !s) return s;
  scripts.push_back(script);
  return {};
}

int FakeShell::run() {
  if (ready_) ready_();
  while (!exit_code && run_pending() > 0) {
  }
  return exit_code.value_or(0);
}

void FakeShell::exit(int code) {
  exit_requests.push_back(code);
  if (exit_hook_) exit_hook_(code);
  exit_code = code;
}

void FakeShell::dispatch(std::function<void()> task) {
  if (dispatch_inline) return task();
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
}

size_t FakeShell::run_pending() {
  size_t n = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return n;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++n;
  }
}

Status FakeShell::restart() {
  restarted = true;
  return {};
}

Result<InstanceRole> FakeShell::claim_single_instance(const std::vector<std::string>& argv,
                                                      SecondInstanceHandler handler) {
  if (other_instance_running) {
    handed_over_argv = argv;
    return InstanceRole::HandedOver;
  }
  second_ = std::move(handler);
  return InstanceRole::Primary;
}

void FakeShell::second_start(const std::vector<std::string>& argv, const std::string& cwd) {
  if (second_) second_(argv, cwd);
}

Result<std::shared_ptr<Window>> FakeShell::create_window(const WindowSpec& spec) {
  if (windows_.count(spec.label)) return err("a window with the label `" + spec.label + "` already exists");
  if (failing_windows.count(spec.label)) return err("fake failure: create " + spec.label);
  auto w = std::make_shared<FakeWindow>(this, spec);
  windows_[spec.label] = w;
  created.push_back(spec.label);
  return std::shared_ptr<Window>(w);
}

std::shared_ptr<Window> FakeShell::window(const std::string& label) { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeShell::fake_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> FakeShell::window_labels() {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

void FakeShell::drop(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  it->second->alive_ = false;
  it->second->visible = false;
  windows_.erase(it);
  WindowEvent e;
  e.kind = WindowEvent::Kind::Destroyed;
  e.label = label;
  fire(e);
}

void FakeShell::fire(WindowEvent& event) {
  if (window_events_) window_events_(event);
}

void FakeShell::request_close(const std::string& label) {
  if (!windows_.count(label)) return;
  WindowEvent e;
  e.kind = WindowEvent::Kind::CloseRequested;
  e.label = label;
  fire(e);
  if (!e.prevent_close) drop(label);
}

void FakeShell::send_window_event(WindowEvent event) {
  if (event.kind == WindowEvent::Kind::CloseRequested) return request_close(event.label);
  fire(event);
}

uint64_t FakeShell::listen(const std::string& event, EventHandler handler) {
  uint64_t id = next_listener_++;
  listeners_[id] = {event, std::move(handler)};
  return id;
}

void FakeShell::unlisten(uint64_t id) { listeners_.erase(id); }

void FakeShell::deliver(const std::string& event, const nlohmann::json& payload) {
  std::vector<EventHandler> hs;
  for (const auto& [id, l] : listeners_)
    if (l.first == event) hs.push_back(l.second);
  for (auto& h : hs) h(payload);
}

void FakeShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mu_);
    sent_.push_back({"", event, payload, payload.dump()});
  }
  deliver(event, payload);
}

void FakeShell::emit_to(const std::string& window, const std::string& event, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mu_);
    sent_.push_back({window, event, payload, payload.dump()});
  }
  deliver(event, payload);
}

void FakeShell::page_emit(const std::string& window, const std::string& event, const nlohmann::json& payload) {
  invoke(window, "plugin:event|emit", {{"event", event}, {"payload", payload}});
}

std::vector<FakeShell::Sent> FakeShell::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

void FakeShell::clear_sent() {
  std::lock_guard lock(mu_);
  sent_.clear();
}

std::optional<FakeShell::Reply> FakeShell::invoke(const std::string& window, const std::string& name,
                                                  nlohmann::json args, std::string origin) {
  auto reply = std::make_shared<std::optional<Reply>>();
  InvokeRequest req;
  req.name = name;
  req.args = std::move(args);
  req.window = window;
  req.origin = origin.empty() ? own_origin(options_) : std::move(origin);
  route_invoke(*this, options_, opener, invoke_, req,
               Responder(name, [reply](bool ok, std::string json) { *reply = Reply{ok, std::move(json)}; }));
  return *reply;
}

SchemeResponse FakeShell::fetch(const std::string& uri) {
  SchemeRequest req;
  req.uri = uri;
  auto colon = uri.find("://");
  req.scheme = colon == std::string::npos ? "" : uri.substr(0, colon);
  auto path_at = colon == std::string::npos ? 0 : uri.find('/', colon + 3);
  std::string rest = path_at == std::string::npos ? "/" : uri.substr(path_at);
  if (auto h = rest.find('#'); h != std::string::npos) rest.resize(h);
  if (auto q = rest.find('?'); q != std::string::npos) {
    req.query = rest.substr(q + 1);
    rest.resize(q);
  }
  req.path = rest;
  if (!scheme_) return SchemeResponse{404, "text/plain", {}, ""};
  return scheme_(req);
}

Status FakeShell::register_url_scheme(const std::string& scheme) {
  registered_schemes.push_back(scheme);
  return {};
}

Status FakeShell::set_autostart(bool enabled) {
  autostart = enabled;
  return {};
}

std::optional<Monitor> FakeShell::primary_monitor() {
  if (monitor_list.empty()) return std::nullopt;
  return monitor_list.front();
}

}  // namespace qt::platform
