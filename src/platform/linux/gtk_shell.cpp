// The shell: its loop, the window catalogue, events to native listeners,
// desktop integration and monitors.
#include "platform/linux/gtk_shell.h"

#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "platform/linux/display_backend.h"
#include "platform/linux/gtk_desktop_entries.h"
#include "platform/linux/gtk_shell_private.h"
#include "platform/linux/x11_time.h"
#include "platform/shell_router.h"
#include "platform/user_time.h"

namespace qt::platform {
namespace gtk {

std::thread::id main_thread;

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

std::string json_js(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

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

GtkShell::GtkShell(ShellOptions options, Opener& opener) : options_(std::move(options)), opener_(opener) {
  (void)own_exe();
  own_origin_ = own_origin(options_);
  std::string base = std::string(g_get_user_data_dir()) + "/" + options_.identifier + "/webkit";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + options_.identifier + "/webkit";
  // The web views keep their storage and cache in folders that are the
  // user's alone, whatever the umask.
  for (const auto& dir : {base, cache}) {
    (void)g_mkdir_with_parents(dir.c_str(), 0700);
    std::string owner = dir.substr(0, dir.rfind('/'));
    struct stat st {};
    for (const auto& d : {owner, dir})
      if (::stat(d.c_str(), &st) == 0 && (st.st_mode & 077) && st.st_uid == ::geteuid())
        (void)::chmod(d.c_str(), st.st_mode & 07700);
  }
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

GtkShell::~GtkShell() {
  destroy_all_windows();
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  for (guint id : signals_) g_source_remove(id);
  g_object_unref(context_);
}

// Destroys every window now, those already on their way out included. The
// windows leave the shell's lists first: each widget's "destroy" handler
// calls forget(), which must not change a list that is being walked.
void GtkShell::destroy_all_windows() {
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

// Loop.
int GtkShell::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (ready_) post_live([this] { ready_(); });
  if (!exit_code_) g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return exit_code_.value_or(0);
}

void GtkShell::exit(int code) {
  if (!on_main()) return post_live([this, code] { exit(code); });
  if (exit_hook_) exit_hook_(code);
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

Status GtkShell::restart() {
  return on_main_sync([&]() -> Status {
    destroy_all_windows();
    instance_.release();
    // Without a new process this one still ends: it no longer holds the instance.
    if (auto s = spawn_self(); !s) std::fprintf(stderr, "could not restart: %s\n", s.error().c_str());
    std::exit(0);
  });
}

Result<InstanceRole> GtkShell::claim_single_instance(const std::vector<std::string>& argv,
                                                     SecondInstanceHandler handler) {
  // A later start is the person's doing: what it brings up may take the focus.
  auto noted = [handler = std::move(handler)](const std::vector<std::string>& args, const std::string& cwd) {
    note_user_time(x11_server_time_now());
    if (handler) handler(args, cwd);
  };
  return instance_.claim(options_.identifier, argv, std::move(noted));
}

void GtkShell::post_live(std::function<void()> task) {
  post([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

void GtkShell::post_live_after(guint ms, std::function<void()> task) {
  if (ms == 0) return post_live(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
      }),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

gboolean GtkShell::on_signal(gpointer self) {
  static_cast<GtkShell*>(self)->exit(0);
  return G_SOURCE_CONTINUE;
}

// Windows.
Result<std::shared_ptr<Window>> GtkShell::create_window(const WindowSpec& spec) {
  return on_main_sync([&]() -> Result<std::shared_ptr<Window>> { return make_window(spec, false); });
}

std::shared_ptr<Window> GtkShell::window(const std::string& label) {
  return on_main_sync([&]() -> std::shared_ptr<Window> {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  });
}

std::vector<std::string> GtkShell::window_labels() {
  return on_main_sync([&] {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
  });
}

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

void GtkShell::on_theme(GObject*, GParamSpec*, gpointer self) {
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

// WebDriver sessions: each browsing context is a window of the program's own page.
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

// Native listeners; the pages' side of events is the channel's.
uint64_t GtkShell::listen(const std::string& event, EventHandler handler) {
  std::lock_guard lock(listen_mu_);
  uint64_t id = next_listener_++;
  listeners_[id] = {event, std::move(handler)};
  return id;
}

void GtkShell::unlisten(uint64_t id) {
  std::lock_guard lock(listen_mu_);
  listeners_.erase(id);
}

// Desktop integration.
Status GtkShell::register_url_scheme(const std::string& scheme) {
  return write_scheme_handler_entry(options_.identifier, options_.product_name, scheme, own_exe());
}

Result<bool> GtkShell::autostart_enabled() { return autostart_entry_enabled(options_.identifier); }

Status GtkShell::set_autostart(bool enabled) {
  if (!enabled) return remove_autostart_entry(options_.identifier);
  return write_autostart_entry(options_.identifier, options_.product_name, own_exe());
}

std::vector<Monitor> GtkShell::monitors() {
  return on_main_sync([] {
    std::vector<Monitor> out;
    GdkDisplay* d = gdk_display_get_default();
    for (int i = 0; d && i < gdk_display_get_n_monitors(d); ++i)
      out.push_back(monitor_of(gdk_display_get_monitor(d, i)));
    return out;
  });
}

std::optional<Monitor> GtkShell::primary_monitor() {
  return on_main_sync([]() -> std::optional<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return monitor_of(m);
  });
}

Result<Position> GtkShell::cursor_position() {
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

bool GtkShell::button1_held() {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType mask{};
  // The X server applies a swapped button map itself: button 1 is the primary.
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

bool GtkShell::primary_button_down() {
  return on_main_sync([] { return button1_held(); });
}

bool GtkShell::following_pointer_move() {
  return on_main_sync([this] {
    return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w.second->moving_by_pointer(); });
  });
}

namespace {
std::string read_own_exe() {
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
}  // namespace

std::string GtkShell::own_exe() {
  // Taken once, when the shell is made: an update that swaps the program's
  // folder moves the running image away, and a restart must start what then
  // stands at the path the program was started from.
  static const std::string path = read_own_exe();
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
  ChildEnvironment env;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), env.envp(), G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error)) {
    // argv[0] stays the program name the person used; the file is our own image.
    std::string msg = error ? error->message : "could not restart";
    g_clear_error(&error);
    return err(msg);
  }
  return {};
}

}  // namespace gtk

Result<std::unique_ptr<Shell>> make_gtk_shell(ShellOptions options, Opener& opener) {
  gtk::main_thread = std::this_thread::get_id();
  g_set_prgname(options.identifier.c_str());  // names the windows' class too
  if (!gtk_init_check(nullptr, nullptr)) return err("could not initialise GTK (is a display available?)");
  return std::unique_ptr<Shell>(std::make_unique<gtk::GtkShell>(std::move(options), opener));
}

}  // namespace qt::platform
