#include "platform/linux/gtk_shell.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <future>
#include <map>
#include <thread>

#include "platform/linux/gtk_desktop_entries.h"
#include "platform/linux/gtk_instance.h"
#include "platform/shell_router.h"

namespace qt::platform {
namespace {

std::thread::id g_main_thread;
bool on_main() { return std::this_thread::get_id() == g_main_thread; }

// Runs `f` on the main thread and waits for its value.
template <class F>
auto on_main_sync(F&& f) -> decltype(f()) {
  if (on_main()) return f();
  using R = decltype(f());
  struct Call {
    F* f;
    std::promise<R> done;
  } call{&f, {}};
  auto fut = call.done.get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        c->done.set_value((*c->f)());
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  return fut.get();
}

void post(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

int32_t to_logical(int32_t v, int scale) { return scale > 1 ? static_cast<int32_t>(std::lround(double(v) / scale)) : v; }

// "scheme://host[:port]" of a URI, lower case; "" when it has none.
std::string origin_of(const char* uri) {
  if (!uri) return {};
  GUri* u = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!u) return {};
  std::string out;
  const char* scheme = g_uri_get_scheme(u);
  const char* host = g_uri_get_host(u);
  if (scheme && host && *host) {
    out = std::string(scheme) + "://" + host;
    if (g_uri_get_port(u) > 0) out += ":" + std::to_string(g_uri_get_port(u));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  g_uri_unref(u);
  return out;
}

std::string json_js(const nlohmann::json& v) {
  return v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The page side of the command channel. Replies come back as "1" or "0"
// followed by JSON, so a rejection carries the command's value unchanged
// (WebKit's own error path would wrap it in an Error).
const char* kBridge = R"JS((() => {
  if (window.__quorvia) return;
  const channel = window.webkit.messageHandlers.__quorvia;
  const listeners = new Map();
  const text = (e) => typeof e === "string" ? e : String(e && e.message || e);
  const bytesOf = (a) => a instanceof ArrayBuffer ? new Uint8Array(a)
      : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  const base64 = (b) => {
    let s = "";
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const invoke = (cmd, args) => {
    let message;
    try {
      message = (args instanceof ArrayBuffer || ArrayBuffer.isView(args))
          ? JSON.stringify({ cmd: String(cmd), bytes: base64(bytesOf(args)) })
          : JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    return channel.postMessage(message).then((reply) => {
      const value = JSON.parse(reply.slice(1));
      if (reply[0] === "1") return value;
      throw value;
    }, (e) => { throw text(e); });
  };
  const api = {
    label: __LABEL__,
    invoke,
    listen(event, handler) {
      const key = String(event);
      let set = listeners.get(key);
      if (!set) listeners.set(key, set = new Set());
      const entry = (p) => handler(p);
      set.add(entry);
      return Promise.resolve(() => { set.delete(entry); });
    },
    emit(event, payload) {
      return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload })
          .then(() => undefined);
    },
    emitTo(label, event, payload) {
      return invoke("plugin:event|emit_to",
          { target: String(label), event: String(event), payload: payload === undefined ? null : payload })
          .then(() => undefined);
    },
    close() { return invoke("plugin:window|close").then(() => undefined); },
    __dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const h of [...set]) {
        try { h(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  };
  Object.defineProperty(window, "__quorvia", { value: Object.freeze(api), writable: false, configurable: false });
})();)JS";

class GtkShell;

class GtkWin : public Window {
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

  GtkShell* shell_;
  WindowSpec spec_;
  GtkWidget* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string allowed_uri_;  // the page this window was asked to load
  bool dying_ = false;
  bool automation_ = false;  // made for WebDriver; outside the plugin grant
  bool minimized_ = false;
  std::optional<Position> last_pos_;
  std::optional<Size> last_size_;
};

Monitor monitor_of(GdkMonitor* m) {
  Monitor out;
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.position = {g.x * scale, g.y * scale};
  out.size = {static_cast<uint32_t>(g.width * scale), static_cast<uint32_t>(g.height * scale)};
  out.work_position = {w.x * scale, w.y * scale};
  out.work_size = {static_cast<uint32_t>(w.width * scale), static_cast<uint32_t>(w.height * scale)};
  out.scale_factor = scale;
  return out;
}

Theme desktop_theme() {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(s, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark;
  if (name) {
    gchar* lower = g_ascii_strdown(name, -1);
    dark = dark || g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    g_free(name);
  }
  return dark ? Theme::Dark : Theme::Light;
}

class GtkShell : public Shell {
 public:
  GtkShell(ShellOptions options, Opener& opener) : options_(std::move(options)), opener_(opener) {
    own_origin_ = own_origin(options_);
    std::string base = std::string(g_get_user_data_dir()) + "/" + options_.identifier + "/webkit";
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + options_.identifier + "/webkit";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    // One page per window and no history: the smallest cache keeps memory down.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
    for (const std::string& scheme : {options_.scheme, options_.asset_scheme}) {
      webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkShell::on_scheme, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(sm, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme.c_str());
    }
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    // The session's end and Ctrl+C are exit requests like any other.
    signals_[0] = g_unix_signal_add(SIGTERM, &GtkShell::on_signal, this);
    signals_[1] = g_unix_signal_add(SIGINT, &GtkShell::on_signal, this);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(&GtkShell::on_theme), this);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(&GtkShell::on_theme), this);
  }

  ~GtkShell() override {
    destroy_all_windows();
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    for (guint id : signals_) g_source_remove(id);
    g_object_unref(context_);
  }

  // Loop.
  int run() override {
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (ready_) post_live([this] { ready_(); });
    if (!exit_code_) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    return exit_code_.value_or(0);
  }
  void on_ready(std::function<void()> handler) override { ready_ = std::move(handler); }
  void exit(int code) override {
    if (!on_main()) return post_live([this, code] { exit(code); });
    if (exit_hook_) exit_hook_(code);
    exit_code_ = code;
    if (loop_) g_main_loop_quit(loop_);
  }
  void on_exit_requested(std::function<void(int)> handler) override { exit_hook_ = std::move(handler); }
  void dispatch(std::function<void()> task) override { post(std::move(task)); }

  Status restart() override {
    return on_main_sync([&]() -> Status {
      destroy_all_windows();
      instance_.release();
      if (auto s = spawn_self(); !s) return s;
      std::exit(0);
    });
  }

  Result<InstanceRole> claim_single_instance(const std::vector<std::string>& argv,
                                             SecondInstanceHandler handler) override {
    return instance_.claim(options_.identifier, argv, std::move(handler));
  }

  // Windows.
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override {
    return on_main_sync([&]() -> Result<std::shared_ptr<Window>> { return make_window(spec, false); });
  }
  std::shared_ptr<Window> window(const std::string& label) override {
    return on_main_sync([&]() -> std::shared_ptr<Window> {
      auto it = windows_.find(label);
      return it == windows_.end() ? nullptr : it->second;
    });
  }
  std::vector<std::string> window_labels() override {
    return on_main_sync([&] {
      std::vector<std::string> out;
      for (const auto& [label, w] : windows_) out.push_back(label);
      return out;
    });
  }
  void on_window_event(WindowEventHandler handler) override { window_events_ = std::move(handler); }
  void on_invoke(InvokeHandler handler) override { invoke_ = std::move(handler); }
  void on_scheme_request(SchemeHandler handler) override { scheme_ = std::move(handler); }

  // Events.
  void emit(const std::string& event, const nlohmann::json& payload) override { send("", event, payload); }
  void emit_to(const std::string& window, const std::string& event, const nlohmann::json& payload) override {
    send(window, event, payload);
  }
  uint64_t listen(const std::string& event, EventHandler handler) override {
    std::lock_guard lock(listen_mu_);
    uint64_t id = next_listener_++;
    listeners_[id] = {event, std::move(handler)};
    return id;
  }
  void unlisten(uint64_t id) override {
    std::lock_guard lock(listen_mu_);
    listeners_.erase(id);
  }

  // Desktop integration.
  Status register_url_scheme(const std::string& scheme) override {
    return write_scheme_handler_entry(options_.identifier, options_.product_name, scheme, own_exe());
  }
  Result<bool> autostart_enabled() override { return autostart_entry_enabled(options_.identifier); }
  Status set_autostart(bool enabled) override {
    if (!enabled) return remove_autostart_entry(options_.identifier);
    return write_autostart_entry(options_.identifier, options_.product_name, own_exe());
  }

  std::vector<Monitor> monitors() override {
    return on_main_sync([] {
      std::vector<Monitor> out;
      GdkDisplay* d = gdk_display_get_default();
      for (int i = 0; d && i < gdk_display_get_n_monitors(d); ++i)
        out.push_back(monitor_of(gdk_display_get_monitor(d, i)));
      return out;
    });
  }
  std::optional<Monitor> primary_monitor() override {
    return on_main_sync([]() -> std::optional<Monitor> {
      GdkDisplay* d = gdk_display_get_default();
      if (!d) return std::nullopt;
      GdkMonitor* m = gdk_display_get_primary_monitor(d);
      if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
      if (!m) return std::nullopt;
      return monitor_of(m);
    });
  }
  Result<Position> cursor_position() override {
    return on_main_sync([]() -> Result<Position> {
      GdkDisplay* d = gdk_display_get_default();
      GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return err("no pointer device");
      GdkScreen* screen = nullptr;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, &screen, &x, &y);
      GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
      int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
      return Position{x * scale, y * scale};
    });
  }
  bool primary_button_down() override {
    return on_main_sync([] {
      GdkDisplay* d = gdk_display_get_default();
      GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return false;
      GdkModifierType mask{};
      // The X server applies a swapped button map itself: button 1 is the primary.
      gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
      return (mask & GDK_BUTTON1_MASK) != 0;
    });
  }

  // Posts `task` to the main loop; it is dropped when the shell is gone by then.
  void post_live(std::function<void()> task) {
    post([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
      if (alive.lock()) task();
    });
  }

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
  // Destroys every window now, those already on their way out included. The
  // windows leave the shell's lists first: each widget's "destroy" handler
  // calls forget(), which must not change a list that is being walked.
  void destroy_all_windows() {
    window_events_ = nullptr;
    std::vector<std::shared_ptr<GtkWin>> all;
    for (auto& [label, w] : windows_) all.push_back(w);
    all.insert(all.end(), dying_.begin(), dying_.end());
    windows_.clear();
    dying_.clear();
    for (auto& w : all) {
      w->dying_ = true;
      if (w->win_) gtk_widget_destroy(w->win_);
    }
  }

  static gboolean on_signal(gpointer self) {
    static_cast<GtkShell*>(self)->exit(0);
    return G_SOURCE_CONTINUE;
  }
  static void on_theme(GObject*, GParamSpec*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    Theme t = desktop_theme();
    std::vector<std::string> labels;
    for (const auto& [label, w] : shell->windows_) labels.push_back(label);
    for (const auto& label : labels) {
      WindowEvent e;
      e.kind = WindowEvent::Kind::ThemeChanged;
      e.label = label;
      e.theme = t;
      shell->fire(e);
    }
  }
  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  void send(const std::string& target, const std::string& event, const nlohmann::json& payload);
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
  friend struct Callbacks;
};

// GTK and WebKit signal handlers of one window; `data` is the GtkWin.
struct Callbacks {
  static GtkWin* win(gpointer data) { return static_cast<GtkWin*>(data); }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    GtkWin* w = win(data);
    if (w->alive()) w->shell_->request_close(w->spec_.label);
    return TRUE;  // request_close destroys the window when nobody keeps it
  }
  static void destroyed(GtkWidget*, gpointer data) {
    GtkWin* w = win(data);
    w->win_ = nullptr;
    w->view_ = nullptr;
    w->shell_->forget(w);
  }
  static gboolean configure(GtkWidget*, GdkEvent*, gpointer data) {
    GtkWin* w = win(data);
    std::string label = w->spec_.label;
    GtkShell* shell = w->shell_;
    // Frame extents follow the configure event; read them once it is handled.
    shell->post_live([shell, label] {
      auto it = shell->windows_.find(label);
      if (it == shell->windows_.end() || !it->second->alive()) return;
      std::shared_ptr<GtkWin> w = it->second;  // a handler below may destroy it
      Position p = w->outer_pos_now();
      Size s = w->outer_size_now();
      if (w->last_size_ != s) {
        w->last_size_ = s;
        WindowEvent e;
        e.kind = WindowEvent::Kind::Resized;
        e.label = label;
        e.size = s;
        shell->fire(e);
      }
      if (w->last_pos_ != p && w->alive()) {
        w->last_pos_ = p;
        WindowEvent e;
        e.kind = WindowEvent::Kind::Moved;
        e.label = label;
        e.position = p;
        shell->fire(e);
      }
    });
    return FALSE;
  }
  static gboolean focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    GtkWin* w = win(data);
    WindowEvent e;
    e.kind = WindowEvent::Kind::Focused;
    e.label = w->spec_.label;
    e.focused = event->in != 0;
    w->shell_->fire(e);
    return FALSE;
  }
  static gboolean state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    win(data)->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }
  static void scale(GObject*, GParamSpec*, gpointer data) {
    GtkWin* w = win(data);
    WindowEvent e;
    e.kind = WindowEvent::Kind::ScaleFactorChanged;
    e.label = w->spec_.label;
    e.scale_factor = w->scale();
    w->shell_->fire(e);
  }
  static void page_close(WebKitWebView*, gpointer data) {
    GtkWin* w = win(data);
    if (w->alive()) w->shell_->request_close(w->spec_.label);
  }
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    GtkWin* w = win(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = uri_c ? uri_c : "";
    bool gesture = webkit_navigation_action_is_user_gesture(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      if (origin_of(uri.c_str()) == w->shell_->own_origin_text() || (!uri.empty() && uri == w->allowed_uri_))
        return FALSE;  // the program's own pages
    }
    // Everything else leaves the program: a link the person followed opens in
    // the default browser, anything else is dropped.
    webkit_policy_decision_ignore(decision);
    if (gesture && openable_url(uri)) (void)w->shell_->opener().open(uri);
    return TRUE;
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    GtkWin* w = win(data);
    GtkShell* shell = w->shell_;
    InvokeRequest req;
    req.window = w->spec_.label;
    req.origin = origin_of(w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr);
    std::string text;
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    auto msg = nlohmann::json::parse(text, nullptr, false);
    if (msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) req.name = msg["cmd"];
    if (msg.is_object() && msg.contains("bytes") && msg["bytes"].is_string()) {
      req.raw = true;
      gsize len = 0;
      guchar* bytes = g_base64_decode(msg["bytes"].get<std::string>().c_str(), &len);
      req.body.assign(reinterpret_cast<char*>(bytes), len);
      g_free(bytes);
    } else if (msg.is_object() && msg.contains("args")) {
      req.args = msg["args"];
    }

    webkit_script_message_reply_ref(reply);
    JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    std::string name = req.name;
    Responder responder(req.name, [reply, ctx, name](bool ok, std::string json) {
      if (ok && !nlohmann::json::accept(json)) {
        ok = false;
        json = json_js("command " + name + " gave an answer that is not JSON");
      }
      auto deliver = [reply, ctx, ok, json] {
        std::string out = (ok ? "1" : "0") + json;
        JSCValue* v = jsc_value_new_string(ctx, out.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
      };
      if (on_main()) deliver();
      else post(deliver);
    });
    if (req.name.empty()) {
      responder.reject("invalid command message");
      return TRUE;
    }
    if (w->automation_) {
      // WebDriver's windows stand in for any screen, so they get the shell's
      // own commands whatever the grant names.
      ShellOptions opts = shell->options_;
      opts.plugin_windows.clear();
      route_invoke(*shell, opts, &shell->opener_, shell->invoke_, req, std::move(responder));
      return TRUE;
    }
    route_invoke(*shell, shell->options_, &shell->opener_, shell->invoke_, req, std::move(responder));
    return TRUE;
  }
};

void GtkShell::forget(GtkWin* w) {
  auto it = windows_.find(w->spec_.label);
  std::shared_ptr<GtkWin> keep;
  if (it != windows_.end() && it->second.get() == w) {
    keep = it->second;
    windows_.erase(it);
  }
  auto d = std::find_if(dying_.begin(), dying_.end(), [w](const auto& p) { return p.get() == w; });
  if (d != dying_.end()) {
    if (!keep) keep = *d;
    dying_.erase(d);
  }
  WindowEvent e;
  e.kind = WindowEvent::Kind::Destroyed;
  e.label = w->spec_.label;
  fire(e);
}

void GtkShell::request_close(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->alive()) return;
  std::shared_ptr<GtkWin> w = it->second;
  WindowEvent e;
  e.kind = WindowEvent::Kind::CloseRequested;
  e.label = label;
  fire(e);
  if (!e.prevent_close) (void)w->destroy();
}

WebKitWebView* GtkShell::automation_view() {
  WindowSpec spec;
  spec.label = "automation-" + std::to_string(++automation_count_);
  spec.url = own_origin_ + "/index.html";
  spec.title = options_.product_name;
  auto w = make_window(spec, true);
  if (!w) return nullptr;
  return static_cast<GtkWin*>(w->get())->view_;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, static_cast<GtkShell*>(self)->options_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                     return static_cast<GtkShell*>(s)->automation_view();
                   }),
                   self);
}

Result<std::shared_ptr<Window>> GtkShell::make_window(const WindowSpec& spec, bool automation) {
  if (windows_.count(spec.label)) return err("a window with the label `" + spec.label + "` already exists");
  auto w = std::make_shared<GtkWin>(this, spec);
  w->automation_ = automation;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!win) return err("could not create a GTK window");
  gtk_window_set_title(GTK_WINDOW(win), spec.title.c_str());
  gtk_window_set_role(GTK_WINDOW(win), spec.label.c_str());
  if (spec.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
  }
  gtk_window_set_decorated(GTK_WINDOW(win), spec.decorations);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(win), spec.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(win), spec.always_on_top);
  if (spec.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(win));
  gtk_window_set_focus_on_map(GTK_WINDOW(win), spec.focus);
  int width = std::max(1, static_cast<int>(std::lround(spec.width)));
  int height = std::max(1, static_cast<int>(std::lround(spec.height)));
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  gtk_window_set_resizable(GTK_WINDOW(win), spec.resizable);
  if (spec.min_width || spec.min_height) {
    GdkGeometry g{};
    g.min_width = spec.min_width ? static_cast<int>(std::lround(*spec.min_width)) : 1;
    g.min_height = spec.min_height ? static_cast<int>(std::lround(*spec.min_height)) : 1;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "__quorvia", nullptr);
  std::string script = kBridge;
  script.replace(script.find("__LABEL__"), 9, json_js(spec.label));
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!spec.background_throttling) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* f = webkit_feature_list_get(features, i);
      std::string id = webkit_feature_get_identifier(f);
      if (id == "HiddenPageDOMTimerThrottling" || id == "HiddenPageCSSAnimationSuspension" ||
          id == "HiddenPageDOMTimerThrottlingAutoIncreases")
        webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);
  }

  // Views related to a live one share its web process. WebDriver's browsing
  // contexts cannot be made as related views, so those get a process of their own.
  WebKitWebView* related = nullptr;
  if (!automation)
    for (const auto& [label, other] : windows_)
      if (other->alive() && other->view_) related = other->view_;
  gboolean automated = automation;
  gpointer view_obj =
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm, "settings",
                             settings, "is-controlled-by-automation", automated, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm, "settings",
                             settings, "is-controlled-by-automation", automated, nullptr);
  g_object_unref(ucm);
  g_object_unref(settings);
  if (!view_obj) {
    gtk_widget_destroy(win);
    return err("could not create the web view");
  }
  auto* view = WEBKIT_WEB_VIEW(view_obj);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  w->win_ = win;
  w->view_ = view;
  GtkWin* raw = w.get();
  // The signal handlers below use `raw`: the widget keeps it alive.
  g_object_set_data_full(G_OBJECT(win), "quorvia-window", new std::shared_ptr<GtkWin>(w),
                         [](gpointer p) { delete static_cast<std::shared_ptr<GtkWin>*>(p); });
  g_signal_connect(win, "delete-event", G_CALLBACK(Callbacks::delete_event), raw);
  g_signal_connect(win, "destroy", G_CALLBACK(Callbacks::destroyed), raw);
  g_signal_connect(win, "configure-event", G_CALLBACK(Callbacks::configure), raw);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(Callbacks::focus), raw);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(Callbacks::focus), raw);
  g_signal_connect(win, "window-state-event", G_CALLBACK(Callbacks::state), raw);
  g_signal_connect(win, "notify::scale-factor", G_CALLBACK(Callbacks::scale), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(Callbacks::decide_policy), raw);
  g_signal_connect(view, "create", G_CALLBACK(Callbacks::create), raw);
  g_signal_connect(view, "close", G_CALLBACK(Callbacks::page_close), raw);
  g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-with-reply-received::__quorvia",
                   G_CALLBACK(Callbacks::message), raw);

  gtk_widget_realize(win);
  if (!spec.maximizable) {
    // With GDK_FUNC_ALL set, the other flags name what is taken away.
    gdk_window_set_functions(gtk_widget_get_window(win),
                             static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
  }
  windows_[spec.label] = w;
  w->allowed_uri_ = spec.url;
  webkit_web_view_load_uri(view, spec.url.c_str());
  if (spec.visible) {
    if (spec.focus) gtk_window_present(GTK_WINDOW(win));
    else gtk_widget_show(win);
  }
  return std::shared_ptr<Window>(w);
}

void GtkShell::send(const std::string& target, const std::string& event, const nlohmann::json& payload) {
  std::vector<EventHandler> native;
  {
    std::lock_guard lock(listen_mu_);
    for (const auto& [id, l] : listeners_)
      if (l.first == event) native.push_back(l.second);
  }
  std::string script = "window.__quorvia&&window.__quorvia.__dispatch(" + json_js(event) + "," + json_js(payload) + ")";
  auto to_pages = [this, target, script, native, payload] {
    for (const auto& [label, w] : windows_) {
      if (!target.empty() && label != target) continue;
      if (w->alive() && w->own_page())
        webkit_web_view_evaluate_javascript(w->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    for (const auto& h : native) h(payload);
  };
  if (on_main()) to_pages();
  else post_live(to_pages);
}

std::string GtkShell::own_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  std::string path(buf, static_cast<size_t>(n));
  // An updated binary leaves the running one " (deleted)"; start the new one.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

Status GtkShell::spawn_self() {
  gchar* cmdline = nullptr;
  gsize len = 0;
  std::vector<std::string> args;
  if (g_file_get_contents("/proc/self/cmdline", &cmdline, &len, nullptr)) {
    for (gsize start = 0, i = 0; i < len; ++i)
      if (cmdline[i] == '\0') {
        args.emplace_back(cmdline + start, i - start);
        start = i + 1;
      }
    g_free(cmdline);
  }
  std::string exe = own_exe();
  if (!g_file_test(exe.c_str(), G_FILE_TEST_IS_EXECUTABLE)) exe = "/proc/self/exe";
  if (args.empty()) args.push_back(exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error)) {
    // argv[0] stays the program name the person used; the file is our own image.
    std::string msg = error ? error->message : "could not restart";
    g_clear_error(&error);
    return err(msg);
  }
  return {};
}

void GtkShell::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  SchemeRequest req;
  req.scheme = webkit_uri_scheme_request_get_scheme(request);
  req.uri = webkit_uri_scheme_request_get_uri(request);
  std::string rest = req.uri;
  if (auto p = rest.find("://"); p != std::string::npos) {
    auto slash = rest.find('/', p + 3);
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  if (auto h = rest.find('#'); h != std::string::npos) rest.resize(h);
  if (auto q = rest.find('?'); q != std::string::npos) {
    req.query = rest.substr(q + 1);
    rest.resize(q);
  }
  req.path = rest.empty() ? "/" : rest;
  if (WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request))
    for (const auto& [label, w] : shell->windows_)
      if (w->view_ == v) req.window = label;

  SchemeResponse res = shell->scheme_ ? shell->scheme_(req) : SchemeResponse{404, "text/plain", {}, "not found"};
  GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(res.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, res.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : res.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// GtkWin operations.
#define QT_WIN_OR_FAIL \
  if (!alive()) return err("window not found")

Status GtkWin::show() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    if (spec_.focus) gtk_window_present(GTK_WINDOW(win_));
    else gtk_widget_show(win_);
    return {};
  });
}
Status GtkWin::hide() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    gtk_widget_hide(win_);
    return {};
  });
}
Status GtkWin::set_focus() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    gtk_window_present_with_time(GTK_WINDOW(win_), GDK_CURRENT_TIME);
    return {};
  });
}
Status GtkWin::close() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    // Later, so a page closing its own window gets its answer first.
    GtkShell* shell = shell_;
    std::string label = spec_.label;
    shell->post_live([shell, label] { shell->request_close(label); });
    return {};
  });
}
Status GtkWin::destroy() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    dying_ = true;
    if (auto it = shell_->windows_.find(spec_.label); it != shell_->windows_.end() && it->second.get() == this) {
      shell_->dying_.push_back(it->second);
      shell_->windows_.erase(it);
    }
    GtkWidget* win = win_;
    g_object_ref(win);
    post([win] {
      gtk_widget_destroy(win);
      g_object_unref(win);
    });
    return {};
  });
}
Status GtkWin::set_always_on_top(bool on) {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    gtk_window_set_keep_above(GTK_WINDOW(win_), on);
    return {};
  });
}
Status GtkWin::set_skip_taskbar(bool skip) {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win_), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win_), skip);
    return {};
  });
}
Status GtkWin::set_position(Position outer) {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    gtk_window_move(GTK_WINDOW(win_), to_logical(outer.x, scale()), to_logical(outer.y, scale()));
    return {};
  });
}
Status GtkWin::set_size(Size inner) {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    int w = std::max(1, to_logical(static_cast<int32_t>(std::min<uint32_t>(inner.width, INT32_MAX)), scale()));
    int h = std::max(1, to_logical(static_cast<int32_t>(std::min<uint32_t>(inner.height, INT32_MAX)), scale()));
    // A fixed-size window takes its size from its content.
    if (!gtk_window_get_resizable(GTK_WINDOW(win_))) gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
    gtk_window_resize(GTK_WINDOW(win_), w, h);
    return {};
  });
}
Status GtkWin::center() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(win_));
    if (!m) return err("no monitor");
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(win_), &w, &h);
    gtk_window_move(GTK_WINDOW(win_), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    return {};
  });
}
Status GtkWin::start_dragging() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return err("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(win_), 1, x, y, GDK_CURRENT_TIME);
    return {};
  });
}
Result<bool> GtkWin::is_visible() const {
  return on_main_sync([&]() -> Result<bool> {
    QT_WIN_OR_FAIL;
    return static_cast<bool>(gtk_widget_get_visible(win_));
  });
}
Result<bool> GtkWin::is_focused() const {
  return on_main_sync([&]() -> Result<bool> {
    QT_WIN_OR_FAIL;
    return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(win_)));
  });
}
Result<bool> GtkWin::is_minimized() const {
  return on_main_sync([&]() -> Result<bool> {
    QT_WIN_OR_FAIL;
    return minimized_;
  });
}

Position GtkWin::outer_pos_now() const {
  int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(win_);
  if (gdk && gtk_widget_get_mapped(win_)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return {r.x * s, r.y * s};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(win_), &x, &y);
  return {x * s, y * s};
}
Size GtkWin::outer_size_now() const {
  int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(win_);
  if (gdk && gtk_widget_get_mapped(win_)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return {static_cast<uint32_t>(r.width * s), static_cast<uint32_t>(r.height * s)};
  }
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(win_), &w, &h);
  return {static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s)};
}
bool GtkWin::own_page() const {
  return view_ && origin_of(webkit_web_view_get_uri(view_)) == shell_->own_origin_text();
}

Result<Position> GtkWin::outer_position() const {
  return on_main_sync([&]() -> Result<Position> {
    QT_WIN_OR_FAIL;
    return outer_pos_now();
  });
}
Result<Size> GtkWin::outer_size() const {
  return on_main_sync([&]() -> Result<Size> {
    QT_WIN_OR_FAIL;
    return outer_size_now();
  });
}
Result<Size> GtkWin::inner_size() const {
  return on_main_sync([&]() -> Result<Size> {
    QT_WIN_OR_FAIL;
    int w = 0, h = 0, s = scale();
    gtk_window_get_size(GTK_WINDOW(win_), &w, &h);
    return Size{static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s)};
  });
}
Result<double> GtkWin::scale_factor() const {
  return on_main_sync([&]() -> Result<double> {
    QT_WIN_OR_FAIL;
    return static_cast<double>(scale());
  });
}
Result<Theme> GtkWin::theme() const {
  return on_main_sync([&]() -> Result<Theme> {
    QT_WIN_OR_FAIL;
    return desktop_theme();
  });
}
Result<Monitor> GtkWin::current_monitor() const {
  return on_main_sync([&]() -> Result<Monitor> {
    QT_WIN_OR_FAIL;
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(win_); gdk && gtk_widget_get_mapped(win_))
      m = gdk_display_get_monitor_at_window(d, gdk);
    if (!m) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(win_), &x, &y);
      m = gdk_display_get_monitor_at_point(d, x, y);
    }
    if (!m) return err("no monitor");
    return monitor_of(m);
  });
}
Status GtkWin::eval(const std::string& script) {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

}  // namespace

Result<std::unique_ptr<Shell>> make_gtk_shell(ShellOptions options, Opener& opener) {
  g_main_thread = std::this_thread::get_id();
  g_set_prgname(options.identifier.c_str());  // names the windows' class too
  if (!gtk_init_check(nullptr, nullptr)) return err("could not initialise GTK (is a display available?)");
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>(std::move(options), opener));
}

}  // namespace qt::platform
