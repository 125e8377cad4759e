// One window: a GTK window holding one web view, its signals, and the
// operations on it.
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is qt::Status

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/linux/gtk_shell_private.h"
#include "platform/linux/x11_time.h"
#include "platform/shell_router.h"
#include "platform/user_time.h"

namespace qt::platform::gtk {

// GTK and WebKit signal handlers of one window; `data` is the GtkWin.
struct WindowSignals {
  static GtkWin* win(gpointer data) { return static_cast<GtkWin*>(data); }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    GtkWin* w = win(data);
    if (w->alive()) w->shell_->request_close(w->spec_.label);
    return TRUE;  // request_close destroys the window when nobody keeps it
  }
  static void destroyed(GtkWidget*, gpointer data) {
    GtkWin* w = win(data);
    w->end_watches();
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
      w->report_geometry();
    });
    return FALSE;
  }
  static gboolean focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
    win(data)->focus_changed(event->in != 0);
    return FALSE;
  }
  static gboolean state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    win(data)->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) win(data)->page_loaded();
  }
  static gboolean button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_PRESS) win(data)->pressed(*event);
    return FALSE;  // the page gets every press
  }
  static gboolean button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    win(data)->released(*event);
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

  // A page whose web process ended is reloaded, once per end; an end soon
  // after the last one waits longer, up to half a minute.
  static void web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    GtkWin* w = win(data);
    if (!w->alive() || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->reload_pending_) return;
    gint64 now = g_get_monotonic_time();
    if (now - w->last_crash_ > kCalmAfter) w->crashes_ = 0;
    w->last_crash_ = now;
    guint delay_ms = w->crashes_ == 0 ? 0 : std::min<guint>(kMaxDelayMs, kFirstDelayMs << std::min(w->crashes_ - 1, 8));
    ++w->crashes_;
    std::fprintf(stderr, "the web process of window `%s` %s; reloading its page%s\n", w->spec_.label.c_str(),
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "ended",
                 delay_ms ? (" in " + std::to_string(delay_ms) + " ms").c_str() : "");
    w->reload_pending_ = true;
    GtkShell* shell = w->shell_;
    std::string label = w->spec_.label;
    shell->post_live_after(delay_ms, [shell, label, w] {
      auto it = shell->windows_.find(label);
      if (it == shell->windows_.end() || it->second.get() != w || !w->alive()) return;
      w->reload_pending_ = false;
      const char* current = webkit_web_view_get_uri(w->view_);
      std::string uri = current && w->own_page() ? current : w->allowed_uri_;
      webkit_web_view_load_uri(w->view_, uri.c_str());
    });
  }
  static constexpr gint64 kCalmAfter = 60 * G_USEC_PER_SEC;
  static constexpr guint kFirstDelayMs = 500, kMaxDelayMs = 30000;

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

};

namespace {

// The later of the user action that asked for a window (a tray click, a
// shortcut, a second start) and the last input GDK saw: a window presented
// with it gets past the window manager's focus-stealing prevention. A window
// that no event asked for (the first window of a start) gets the server's
// time now: a request with no time is a fault some window managers report.
guint32 present_time(GtkWidget* w) {
  guint32 noted = user_time();
  GdkDisplay* d = gtk_widget_get_display(w);
  guint32 seen = GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_user_time(d) : gtk_get_current_event_time();
  if (!noted && !seen) return GDK_IS_X11_DISPLAY(d) ? x11_server_time_now() : GDK_CURRENT_TIME;
  if (!noted) return seen;
  if (!seen) return noted;
  return static_cast<int32_t>(noted - seen) > 0 ? noted : seen;  // server time wraps
}

// A fixed-size window has the size the program gives it. GTK would size a
// window that is not resizable by its content's natural size, which for a web
// view is its page's: a page as tall as its window would never let it shrink.
// The window manager is told the one size it may have instead.
void hold_size(GtkWindow* win, int width, int height) {
  GdkGeometry g{};
  g.min_width = g.max_width = width;
  g.min_height = g.max_height = height;
  gtk_window_set_geometry_hints(win, nullptr, &g, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace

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
  if (!spec.resizable) {
    hold_size(GTK_WINDOW(win), width, height);
  } else if (spec.min_width || spec.min_height) {
    GdkGeometry g{};
    g.min_width = spec.min_width ? static_cast<int>(std::lround(*spec.min_width)) : 1;
    g.min_height = spec.min_height ? static_cast<int>(std::lround(*spec.min_height)) : 1;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  w->secret_ = new_window_secret();
  add_channel(ucm, spec, w->secret_);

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
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  // Keys go to the page from the window's first focus on.
  gtk_widget_grab_focus(GTK_WIDGET(view));

  w->win_ = win;
  w->view_ = view;
  GtkWin* raw = w.get();
  // The signal handlers below use `raw`: the widget keeps it alive.
  g_object_set_data_full(G_OBJECT(win), "quorvia-window", new std::shared_ptr<GtkWin>(w),
                         [](gpointer p) { delete static_cast<std::shared_ptr<GtkWin>*>(p); });
  g_signal_connect(win, "delete-event", G_CALLBACK(WindowSignals::delete_event), raw);
  g_signal_connect(win, "destroy", G_CALLBACK(WindowSignals::destroyed), raw);
  g_signal_connect(win, "configure-event", G_CALLBACK(WindowSignals::configure), raw);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(WindowSignals::focus), raw);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(WindowSignals::focus), raw);
  g_signal_connect(win, "window-state-event", G_CALLBACK(WindowSignals::state), raw);
  g_signal_connect(win, "notify::scale-factor", G_CALLBACK(WindowSignals::scale), raw);
  // Before the view's own handlers, which take the events.
  g_signal_connect(view, "button-press-event", G_CALLBACK(WindowSignals::button_press), raw);
  g_signal_connect(view, "button-release-event", G_CALLBACK(WindowSignals::button_release), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(WindowSignals::load_changed), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(WindowSignals::decide_policy), raw);
  g_signal_connect(view, "create", G_CALLBACK(WindowSignals::create), raw);
  g_signal_connect(view, "close", G_CALLBACK(WindowSignals::page_close), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(WindowSignals::web_process_ended), raw);
  connect_channel(raw);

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
    if (spec.show_when_loaded) w->show_once_loaded(GtkWin::Pending::Show);
    else w->show_now();
  }
  return std::shared_ptr<Window>(w);
}

// GtkWin operations.
#define QT_WIN_OR_FAIL \
  if (!alive()) return err("window not found")

Status GtkWin::show() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    if (page_loaded_ || !spec_.show_when_loaded) show_now();
    else show_once_loaded(Pending::Show);
    return {};
  });
}
Status GtkWin::hide() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    pending_ = Pending::Nothing;
    gtk_widget_hide(win_);
    return {};
  });
}
Status GtkWin::set_focus() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    if (page_loaded_ || !spec_.show_when_loaded) focus_now();
    else show_once_loaded(Pending::Focus);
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
    if (!spec_.resizable) hold_size(GTK_WINDOW(win_), w, h);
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
// The web view makes new surfaces whenever its size changes: it is made one
// pixel shorter for a frame and given its size back in the next.
Status GtkWin::repaint() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    if (repaint_tick_ || !gtk_widget_get_mapped(win_)) return {};
    gtk_widget_set_margin_bottom(GTK_WIDGET(view_), 1);
    repaint_tick_ = gtk_widget_add_tick_callback(
        GTK_WIDGET(view_),
        [](GtkWidget* view, GdkFrameClock*, gpointer data) -> gboolean {
          auto* w = static_cast<GtkWin*>(data);
          if (gtk_widget_get_margin_bottom(view) == 1 && !w->repaint_shrunk_) {
            w->repaint_shrunk_ = true;  // laid out one pixel shorter in this frame
            return G_SOURCE_CONTINUE;
          }
          gtk_widget_set_margin_bottom(view, 0);
          w->repaint_shrunk_ = false;
          w->repaint_tick_ = 0;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return {};
  });
}

// A window manager asked for a move after the button is up waits for a
// release that has come and gone, and moves the window with the pointer
// until the next click, holding the keyboard meanwhile. A move is asked for
// only while the press that started it is held; a tap is a click.
Status GtkWin::start_dragging() {
  return on_main_sync([&]() -> Status {
    QT_WIN_OR_FAIL;
    if (!press_ || !GtkShell::button1_held()) return {};
    gtk_window_begin_move_drag(GTK_WINDOW(win_), GDK_BUTTON_PRIMARY, press_->x_root, press_->y_root, press_->time);
    follow_pointer_move();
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
    // A key grab (a global shortcut's own press, a window manager's move)
    // takes GTK's focus while the X input focus stays here: still focused.
    return gtk_window_is_active(GTK_WINDOW(win_)) || holds_input_focus();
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
void GtkWin::report_geometry() {
  if (!alive()) return;
  std::string label = spec_.label;
  Position p = outer_pos_now();
  Size s = outer_size_now();
  if (last_size_ != s) {
    last_size_ = s;
    WindowEvent e;
    e.kind = WindowEvent::Kind::Resized;
    e.label = label;
    e.size = s;
    shell_->fire(e);
  }
  if (last_pos_ != p && alive()) {
    last_pos_ = p;
    WindowEvent e;
    e.kind = WindowEvent::Kind::Moved;
    e.label = label;
    e.position = p;
    shell_->fire(e);
  }
}

namespace {

constexpr guint kFocusWatchMs = 100;
constexpr guint kPointerMoveMs = 15;
constexpr guint kLoadWaitMs = 3000;
// A busy window manager may still carry out the motion that came with the
// release after the button is up: the move is followed a little longer.
constexpr int kTicksAfterRelease = 10;

// A timer on the main loop that keeps its window object alive.
guint add_window_timer(guint ms, std::shared_ptr<GtkWin> w, gboolean (*tick)(GtkWin&)) {
  struct Timer {
    std::shared_ptr<GtkWin> w;
    gboolean (*tick)(GtkWin&);
  };
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer p) -> gboolean {
        auto* t = static_cast<Timer*>(p);
        return t->tick(*t->w);
      },
      new Timer{std::move(w), tick}, [](gpointer p) { delete static_cast<Timer*>(p); });
}

void remove_timer(guint& id) {
  if (id) g_source_remove(id);
  id = 0;
}

}  // namespace

// A grab of the keyboard (the window manager's move or window cycling, a
// menu) takes GTK's focus from the window while the X input focus stays in
// it: no focus loss. The input focus is watched while it lasts: either GTK's
// focus comes back with the grab's end, or the input focus went elsewhere
// meanwhile (cycling to another window), which is the loss.
void GtkWin::focus_changed(bool in) {
  if (!in && holds_input_focus()) {
    if (!focus_watch_)
      focus_watch_ = add_window_timer(kFocusWatchMs, shared_from_this(), [](GtkWin& w) -> gboolean {
        if (w.alive() && w.holds_input_focus()) return G_SOURCE_CONTINUE;
        w.focus_watch_ = 0;
        if (w.alive()) w.focus_changed(false);
        return G_SOURCE_REMOVE;
      });
    return;
  }
  remove_timer(focus_watch_);
  if (in == focus_reported_) return;
  focus_reported_ = in;
  WindowEvent e;
  e.kind = WindowEvent::Kind::Focused;
  e.label = spec_.label;
  e.focused = in;
  shell_->fire(e);
}

// The window manager carries out a focus request when it comes round to it
// (some only once the window has answered it). Meanwhile a window of this
// program that holds the input focus may go (the entry form closing), and the
// window manager then gives the focus to a window of its own choice and may
// refuse it to this one. A program may move the focus between its own windows
// itself, so it is moved here at once.
void GtkWin::hand_over_input_focus(guint32 time) {
  GdkWindow* gdk = gtk_widget_get_window(win_);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !gtk_widget_get_mapped(win_) || holds_input_focus()) return;
  bool ours = std::any_of(shell_->windows_.begin(), shell_->windows_.end(), [this](const auto& w) {
    return w.second.get() != this && w.second->alive() && w.second->holds_input_focus();
  });
  if (!ours) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk), RevertToParent, time ? time : CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(display);
}

bool GtkWin::holds_input_focus() const {
  GdkWindow* gdk = win_ ? gtk_widget_get_window(win_) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  ::Window own = GDK_WINDOW_XID(gdk);
  ::Window focus = None;
  int revert = 0;
  bool held = false;
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(dpy, &focus, &revert);
  // The focus may sit on a child window; walk up to the root's children.
  for (int depth = 0; depth < 32 && focus != None && focus != PointerRoot; ++depth) {
    if (focus == own) {
      held = true;
      break;
    }
    ::Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, focus, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return held;
}

// Some window managers (openbox) tell the window its new place only once a
// move by the pointer has ended; its places are read here meanwhile. The
// last ones are read for a few ticks after the button is up, and the move
// ends with them.
void GtkWin::follow_pointer_move() {
  if (pointer_move_ || !alive()) return;
  ticks_since_release_ = 0;
  pointer_move_ = add_window_timer(kPointerMoveMs, shared_from_this(), [](GtkWin& w) -> gboolean {
    bool shown = w.alive() && gtk_widget_get_mapped(w.win_);
    if (GtkShell::button1_held()) w.ticks_since_release_ = 0;
    else ++w.ticks_since_release_;
    if (shown) w.report_geometry();
    if (shown && w.ticks_since_release_ <= kTicksAfterRelease) return G_SOURCE_CONTINUE;
    w.pointer_move_ = 0;
    return G_SOURCE_REMOVE;
  });
}

void GtkWin::pressed(const GdkEventButton& e) {
  if (e.button != GDK_BUTTON_PRIMARY) return;
  press_ = Press{e.time, static_cast<int>(std::lround(e.x_root)), static_cast<int>(std::lround(e.y_root))};
}

void GtkWin::released(const GdkEventButton& e) {
  if (e.button == GDK_BUTTON_PRIMARY) press_.reset();
}

void GtkWin::show_now() {
  if (spec_.focus) gtk_window_present_with_time(GTK_WINDOW(win_), present_time(win_));
  else gtk_widget_show(win_);
}

void GtkWin::focus_now() {
  guint32 time = present_time(win_);
  gtk_window_present_with_time(GTK_WINDOW(win_), time);
  hand_over_input_focus(time);
}

// A window mapped before its page has loaded shows whatever the screen held
// there until the page's first frame (half a second for a first settings
// window); once loaded, the page draws as soon as the window maps.
void GtkWin::show_once_loaded(Pending what) {
  if (what > pending_) pending_ = what;
  if (!load_wait_)
    load_wait_ = add_window_timer(kLoadWaitMs, shared_from_this(), [](GtkWin& w) -> gboolean {
      w.load_wait_ = 0;
      if (w.alive()) w.page_loaded();
      return G_SOURCE_REMOVE;
    });
}

void GtkWin::page_loaded() {
  page_loaded_ = true;
  remove_timer(load_wait_);
  Pending what = std::exchange(pending_, Pending::Nothing);
  if (what == Pending::Show) show_now();
  if (what == Pending::Focus) focus_now();
}

void GtkWin::end_watches() {
  remove_timer(focus_watch_);
  remove_timer(pointer_move_);
  remove_timer(load_wait_);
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

}  // namespace qt::platform::gtk
