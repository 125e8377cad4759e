#pragma once
// Inside the GTK shell, shared by its parts: gtk_shell.cpp (the shell and its
// loop), gtk_window.cpp (one window and its signals), gtk_scheme.cpp (the
// program's URI schemes) and gtk_channel.cpp (commands and events between the
// pages and the program). Everything here is for the main thread unless it
// says otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_instance.h"
#include "platform/linux/main_sync.h"
#include "platform/opener.h"
#include "platform/shell.h"

namespace qt::platform::gtk {

extern std::thread::id main_thread;
inline bool on_main() { return std::this_thread::get_id() == main_thread; }

// Runs `f` on the main loop (any thread).
void post(std::function<void()> task);

// Runs `f` on the main thread and waits for its value (any thread).
template <class F>
auto on_main_sync(F&& f) -> decltype(f()) {
  return call_on_main_sync(main_thread, std::forward<F>(f));
}

int32_t to_logical(int32_t v, int scale);
// "scheme://host[:port]" of a URI, lower case; "" when it has none.
std::string origin_of(const char* uri);
// Compact JSON for a script; invalid UTF-8 is replaced.
std::string json_js(const nlohmann::ordered_json& v);
Monitor monitor_of(GdkMonitor* m);
Theme desktop_theme();

class GtkShell;

class GtkWin : public Window, public std::enable_shared_from_this<GtkWin> {
 public:
  GtkWin(GtkShell* shell, WindowSpec spec) : shell_(shell), spec_(std::move(spec)) {}
  ~GtkWin() override = default;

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

  // Main thread only.
  bool alive() const { return win_ != nullptr && !dying_; }
  int scale() const { return win_ ? gtk_widget_get_scale_factor(win_) : 1; }
  Position outer_pos_now() const;
  Size outer_size_now() const;
  bool own_page() const;
  // Fires Resized and Moved for what changed since they were last fired.
  void report_geometry();
  // GTK's focus change, as the handler gets it: see gtk_window.cpp.
  void focus_changed(bool in);
  // The X input focus is in this window.
  bool holds_input_focus() const;
  // Moves the X input focus here at once when another window of the program holds it.
  void hand_over_input_focus(guint32 time);
  // The page's pointer presses and releases, as GTK delivers them.
  void pressed(const GdkEventButton& e);
  void released(const GdkEventButton& e);
  // While the pointer moves the window (start_dragging), its place is read
  // and reported until the button is up.
  void follow_pointer_move();
  void end_watches();
  // WindowSpec::show_when_loaded: shown once its page has loaded, or after a
  // while when it never does.
  enum class Pending { Nothing, Show, Focus };
  void show_once_loaded(Pending what);
  void page_loaded();
  void show_now();
  void focus_now();
  bool moving_by_pointer() const { return pointer_move_ != 0; }

  GtkShell* shell_;
  WindowSpec spec_;
  GtkWidget* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string allowed_uri_;  // the page this window was asked to load
  std::string secret_;       // known to the bridge script of its top frame only
  bool dying_ = false;
  bool automation_ = false;  // made for WebDriver; outside the plugin grant
  bool minimized_ = false;
  std::optional<Position> last_pos_;
  std::optional<Size> last_size_;
  bool focus_reported_ = false;  // the last Focused event said gained
  guint focus_watch_ = 0;        // timer while a grab holds GTK's focus
  guint pointer_move_ = 0;       // timer while the pointer moves the window
  int ticks_since_release_ = 0;  // of that timer, once the button is up
  bool page_loaded_ = false;     // the first load of its page has finished
  Pending pending_ = Pending::Nothing;
  guint load_wait_ = 0;          // timer that shows it when the load takes too long
  guint repaint_tick_ = 0;       // frames of a repaint (repaint)
  bool repaint_shrunk_ = false;
  // The primary button's press on the page while it is held: a move by the
  // pointer starts only from such a press, and with its time.
  struct Press {
    guint32 time = 0;
    int x_root = 0, y_root = 0;
  };
  std::optional<Press> press_;
  // Ends of the page's web process in a row, the last one's time, and
  // whether its reload waits.
  int crashes_ = 0;
  gint64 last_crash_ = 0;
  bool reload_pending_ = false;
};

class GtkShell : public Shell {
 public:
  GtkShell(ShellOptions options, Opener& opener);
  ~GtkShell() override;

  // Loop.
  int run() override;
  void on_ready(std::function<void()> handler) override { ready_ = std::move(handler); }
  void exit(int code) override;
  void on_exit_requested(std::function<void(int)> handler) override { exit_hook_ = std::move(handler); }
  void dispatch(std::function<void()> task) override { post(std::move(task)); }
  Status restart() override;
  Result<InstanceRole> claim_single_instance(const std::vector<std::string>& argv,
                                             SecondInstanceHandler handler) override;

  // Windows.
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  std::shared_ptr<Window> window(const std::string& label) override;
  std::vector<std::string> window_labels() override;
  void on_window_event(WindowEventHandler handler) override { window_events_ = std::move(handler); }
  void on_invoke(InvokeHandler handler) override { invoke_ = std::move(handler); }
  void on_scheme_request(SchemeHandler handler) override { scheme_ = std::move(handler); }

  // Events.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override { send("", event, payload); }
  void emit_to(const std::string& window, const std::string& event, const nlohmann::ordered_json& payload) override {
    send(window, event, payload);
  }
  uint64_t listen(const std::string& event, EventHandler handler) override;
  void unlisten(uint64_t id) override;

  // Desktop integration.
  Status register_url_scheme(const std::string& scheme) override;
  Result<bool> autostart_enabled() override;
  Status set_autostart(bool enabled) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<Position> cursor_position() override;
  bool primary_button_down() override;
  bool following_pointer_move() override;
  // The X pointer's button 1 (the server maps swapped buttons itself).
  static bool button1_held();

  // Posts `task` to the main loop; it is dropped when the shell is gone by then.
  void post_live(std::function<void()> task);
  // The same after `ms` milliseconds.
  void post_live_after(guint ms, std::function<void()> task);

  // Used by the windows.
  void request_close(const std::string& label);
  void fire(WindowEvent& e) {
    if (window_events_) window_events_(e);
  }
  void forget(GtkWin* w);
  Opener& opener() { return opener_; }
  const std::string& own_origin_text() const { return own_origin_; }
  Result<std::shared_ptr<Window>> make_window(const WindowSpec& spec, bool automation);
  WebKitWebView* automation_view();

 private:
  void destroy_all_windows();
  static gboolean on_signal(gpointer self);
  static void on_theme(GObject*, GParamSpec*, gpointer self);
  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  void send(const std::string& target, const std::string& event, const nlohmann::ordered_json& payload);
  static std::string own_exe();
  static Status spawn_self();

  ShellOptions options_;
  Opener& opener_;
  std::string own_origin_;
  WebKitWebContext* context_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  GMainLoop* loop_ = nullptr;
  guint signals_[2] = {0, 0};
  std::optional<int> exit_code_;
  std::function<void()> ready_;
  std::function<void(int)> exit_hook_;
  WindowEventHandler window_events_;
  InvokeHandler invoke_;
  SchemeHandler scheme_;
  std::map<std::string, std::shared_ptr<GtkWin>> windows_;
  // Destroyed windows whose widgets go on the next turn of the loop.
  std::vector<std::shared_ptr<GtkWin>> dying_;
  std::mutex listen_mu_;
  std::map<uint64_t, std::pair<std::string, EventHandler>> listeners_;
  uint64_t next_listener_ = 1;
  int automation_count_ = 0;
  SingleInstance instance_;

  friend class GtkWin;
  friend struct WindowSignals;
  friend struct Channel;
};

// The command channel of one window's web view (gtk_channel.cpp): the
// message handler and the page's bridge script holding the window's secret,
// added before the view exists.
std::string new_window_secret();
void add_channel(WebKitUserContentManager* ucm, const WindowSpec& spec, const std::string& secret);
// Connects the channel's handler to the view's window, once both exist.
void connect_channel(GtkWin* w);

}  // namespace qt::platform::gtk
