#pragma once
// In-memory shell: windows are records, events and window operations are
// logged, tasks are queued (or run inline), a second start is simulated.
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/opener.h"
#include "platform/shell.h"

namespace qt::platform {

class FakeShell;

class FakeWindow : public Window {
 public:
  FakeWindow(FakeShell* shell, WindowSpec spec);

  std::string label() const override { return spec_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status close() override;
  Status destroy() override;
  Status set_always_on_top(bool on) override;
  Status set_skip_taskbar(bool skip) override;
  Status set_position(Position outer) override;
  Status set_size(Size inner) override;
  Status center() override;
  Status repaint() override;
  Status start_dragging() override;

  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_minimized() const override;
  Result<Position> outer_position() const override;
  Result<Size> outer_size() const override;
  Result<Size> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<Theme> theme() const override;
  Result<Monitor> current_monitor() const override;
  Status eval(const std::string& script) override;

  // Record of the window, for tests.
  const WindowSpec& spec() const { return spec_; }
  bool alive() const { return alive_; }
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  Position position;
  Size size;
  double scale = 1.0;
  Theme theme_value = Theme::Light;
  std::vector<std::string> scripts;
  // Every operation by name ("show", "hide", "set_focus", ...), in order.
  std::vector<std::string> ops;
  // Operations that fail with "fake failure: <op>".
  std::set<std::string> failing;

 private:
  friend class FakeShell;
  Status op(const char* name) const;
  FakeShell* shell_;
  WindowSpec spec_;
  bool alive_ = true;
};

class FakeShell : public Shell {
 public:
  struct Sent {
    std::string window;  // "" for every window
    std::string event;
    nlohmann::json payload;
    std::string text;  // the payload as it goes out, keys in their written order
  };
  struct Reply {
    bool ok = false;
    std::string json;  // answer or rejection value as JSON text
  };

  explicit FakeShell(ShellOptions options = {}) : options_(std::move(options)) {}

  // Shell
  int run() override;
  void on_ready(std::function<void()> handler) override { ready_ = std::move(handler); }
  void exit(int code) override;
  void on_exit_requested(std::function<void(int)> handler) override { exit_hook_ = std::move(handler); }
  void dispatch(std::function<void()> task) override;
  Status restart() override;
  Result<InstanceRole> claim_single_instance(const std::vector<std::string>& argv,
                                             SecondInstanceHandler handler) override;
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  std::shared_ptr<Window> window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  void on_window_event(WindowEventHandler handler) override { window_events_ = std::move(handler); }
  void on_invoke(InvokeHandler handler) override { invoke_ = std::move(handler); }
  void on_scheme_request(SchemeHandler handler) override { scheme_ = std::move(handler); }
  uint64_t listen(const std::string& event, EventHandler handler) override;
  void unlisten(uint64_t id) override;
  Status register_url_scheme(const std::string& scheme) override;
  Result<bool> autostart_enabled() override { return autostart; }
  Status set_autostart(bool enabled) override;
  std::vector<Monitor> monitors() override { return monitor_list; }
  std::optional<Monitor> primary_monitor() override;
  Result<Position> cursor_position() override { return cursor; }
  bool primary_button_down() override { return button_down; }
  bool following_pointer_move() override { return move_followed; }

  // Events
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void emit_to(const std::string& window, const std::string& event,
               const nlohmann::ordered_json& payload) override;

  // Simulation.
  // A page of `window` (at `origin`) calls a command; the handler's reply,
  // or nothing when it has not answered (yet).
  std::optional<Reply> invoke(const std::string& window, const std::string& name,
                              nlohmann::json args = nlohmann::json::object(),
                              std::string origin = "");
  // A page emits an event to every window.
  void page_emit(const std::string& window, const std::string& event, const nlohmann::json& payload);
  // The person closes a window (close button): the handler may prevent it.
  void request_close(const std::string& label);
  // Any window event, through the handler.
  void send_window_event(WindowEvent event);
  // A later start of the program, as the running instance sees it.
  void second_start(const std::vector<std::string>& argv, const std::string& cwd);
  // Serves one request of the program's scheme.
  SchemeResponse fetch(const std::string& uri);
  // Runs queued tasks until none is left; answers how many ran.
  size_t run_pending();
  std::shared_ptr<FakeWindow> fake_window(const std::string& label);

  // Knobs and records.
  Opener* opener = nullptr;            // serves "plugin:opener|open_url"
  bool dispatch_inline = false;        // dispatch runs the task at once
  bool other_instance_running = false; // claim_single_instance hands over
  std::set<std::string> failing_windows;  // labels whose creation fails
  std::vector<Monitor> monitor_list;
  Position cursor;
  bool button_down = false;
  bool move_followed = false;
  bool autostart = false;
  std::vector<std::string> registered_schemes;
  std::vector<std::string> handed_over_argv;  // what a handed-over start sent
  std::optional<int> exit_code;               // set by exit()
  std::vector<int> exit_requests;             // every exit() code, in order
  bool restarted = false;
  std::vector<std::string> created;           // labels, in creation order

  std::vector<Sent> sent() const;
  void clear_sent();

 private:
  friend class FakeWindow;
  void fire(WindowEvent& event);
  void deliver(const std::string& event, const nlohmann::json& payload);
  void drop(const std::string& label);

  ShellOptions options_;
  std::function<void()> ready_;
  std::function<void(int)> exit_hook_;
  WindowEventHandler window_events_;
  InvokeHandler invoke_;
  SchemeHandler scheme_;
  SecondInstanceHandler second_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::map<uint64_t, std::pair<std::string, EventHandler>> listeners_;
  uint64_t next_listener_ = 1;
  mutable std::mutex mu_;  // tasks_ and sent_: dispatch and emit come from any thread
  std::deque<std::function<void()>> tasks_;
  std::vector<Sent> sent_;
};

}  // namespace qt::platform
