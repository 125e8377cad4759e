#include "platform/linux/tray_linux.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is qt::Status
#include <gtk/gtk.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/main_sync.h"
#include "platform/linux/x11_time.h"
#include "platform/user_time.h"

namespace qt::platform {
namespace {

std::thread::id g_tray_thread;

// Runs `f` on the main thread and waits for its value.
template <class F>
auto on_main_sync(F&& f) -> decltype(f()) {
  return call_on_main_sync(g_tray_thread, std::forward<F>(f));
}

Result<GdkPixbuf*> decode_png(const std::string& png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    std::string msg = error ? error->message : "no PNG loader";
    g_clear_error(&error);
    return err(msg);
  }
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string msg = error ? error->message : "the icon is not a PNG image";
    g_clear_error(&error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return err(msg);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (!pixbuf) return err("the icon is not a PNG image");
  return pixbuf;
}

int scale_at(int x, int y) {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_monitor_at_point(d, x, y) : nullptr;
  return m ? gdk_monitor_get_scale_factor(m) : 1;
}

// The pointer, physical pixels.
std::optional<Position> pointer_now() {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  int s = scale_at(x, y);
  return Position{x * s, y * s};
}

// The menu shared by both backends.
class Menu {
 public:
  Menu(const std::vector<TrayMenuItem>& items, TrayIcon::MenuHandler handler) : handler_(std::move(handler)) {
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& item : items) {
      GtkWidget* w = nullptr;
      switch (item.kind) {
        case TrayMenuItem::Kind::Separator: w = gtk_separator_menu_item_new(); break;
        case TrayMenuItem::Kind::Check:
          w = gtk_check_menu_item_new_with_label(item.text.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
          break;
        case TrayMenuItem::Kind::Item: w = gtk_menu_item_new_with_label(item.text.c_str()); break;
      }
      // Labels are plain text: no mnemonics, no accelerators.
      if (item.kind != TrayMenuItem::Kind::Separator) {
        gtk_widget_set_sensitive(w, item.enabled);
        items_[item.id] = w;
        g_object_set_data_full(G_OBJECT(w), "qt-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                           auto* m = static_cast<Menu*>(self);
                           if (m->quiet_) return;
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "qt-id"));
                           if (m->before_) m->before_();
                           if (id && m->handler_) m->handler_(id);
                         }),
                         this);
      }
      gtk_widget_show(w);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
    }
  }
  ~Menu() {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  GtkWidget* widget() const { return menu_; }
  GtkWidget* item(const std::string& id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
  }
  Status set_enabled(const std::string& id, bool on) {
    GtkWidget* w = item(id);
    if (!w) return err("no menu item " + id);
    gtk_widget_set_sensitive(w, on);
    return {};
  }
  Status set_checked(const std::string& id, bool on) {
    GtkWidget* w = item(id);
    if (!w || !GTK_IS_CHECK_MENU_ITEM(w)) return err("no check item " + id);
    quiet_ = true;  // setting the mark is not a choice
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), on);
    quiet_ = false;
    return {};
  }
  // Runs before each choice (the backend notes the pointer and the time).
  std::function<void()> before_;

 private:
  GtkWidget* menu_ = nullptr;
  std::map<std::string, GtkWidget*> items_;
  TrayIcon::MenuHandler handler_;
  bool quiet_ = false;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// XEmbed: a GtkStatusIcon, which knows its own place on screen.
class StatusIcon : public TrayIcon {
 public:
  StatusIcon(const TraySpec& spec, GdkPixbuf* pixbuf, MenuHandler on_menu,
             ClickHandler on_click)
      : id_(spec.id), menu_(spec.menu, std::move(on_menu)), on_click_(std::move(on_click)) {
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    // No gtk_status_icon_set_name: the icon's window class is already the
    // program's name (g_set_prgname, before GTK starts), as for its other
    // windows, and on an icon that exists GTK unmakes and remakes the window
    // for a new name; the tray's map of the new one then thaws updates that
    // were never frozen (a Gdk-CRITICAL at every start).
    gtk_status_icon_set_title(icon_, spec.title.c_str());
    menu_.before_ = [this] {
      interaction_ = pointer_now();
      note_user_time(gtk_get_current_event_time());
    };
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* e, gpointer self) {
                       auto* s = static_cast<StatusIcon*>(self);
                       s->note(e);
                       if (e->button == 3 || (e->button == 1 && s->menu_on_left_)) {
                         gtk_menu_popup_at_pointer(GTK_MENU(s->menu_.widget()), reinterpret_cast<GdkEvent*>(e));
                         return TRUE;
                       }
                       s->click(e, TrayClick::State::Down);
                       return TRUE;  // no "activate": the release is the click
                     }),
                     this);
    g_signal_connect(icon_, "button-release-event",
                     G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* e, gpointer self) {
                       auto* s = static_cast<StatusIcon*>(self);
                       if (e->button == 3) return TRUE;
                       s->click(e, TrayClick::State::Up);
                       return TRUE;
                     }),
                     this);
    menu_on_left_ = spec.menu_on_left_click;
    gtk_status_icon_set_visible(icon_, TRUE);
  }
  ~StatusIcon() override { g_object_unref(icon_); }

  std::string id() const override { return id_; }
  std::string backend() const override { return "xembed"; }
  Result<TrayRect> rect() const override {
    return on_main_sync([&]() -> Result<TrayRect> {
      GdkRectangle area{};
      if (!gtk_status_icon_is_embedded(icon_) || !gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr))
        return err("the tray icon is not embedded");
      int s = scale_at(area.x, area.y);
      TrayRect r;
      r.position = {area.x * s, area.y * s};
      r.size = {static_cast<uint32_t>(std::max(0, area.width * s)), static_cast<uint32_t>(std::max(0, area.height * s))};
      return r;
    });
  }
  std::optional<Position> last_interaction() const override {
    return on_main_sync([&] { return interaction_; });
  }
  Status set_tooltip(const std::string& text) override {
    return on_main_sync([&]() -> Status {
      gtk_status_icon_set_tooltip_text(icon_, text.c_str());
      return {};
    });
  }
  Status set_icon(const std::string& png) override {
    return on_main_sync([&]() -> Status {
      auto pixbuf = decode_png(png);
      if (!pixbuf) return err(pixbuf.error());
      gtk_status_icon_set_from_pixbuf(icon_, *pixbuf);
      g_object_unref(*pixbuf);
      return {};
    });
  }
  Status set_item_enabled(const std::string& item, bool on) override {
    return on_main_sync([&] { return menu_.set_enabled(item, on); });
  }
  Status set_item_checked(const std::string& item, bool on) override {
    return on_main_sync([&] { return menu_.set_checked(item, on); });
  }

 private:
  void note(GdkEventButton* e) {
    int s = scale_at(static_cast<int>(e->x_root), static_cast<int>(e->y_root));
    interaction_ = Position{static_cast<int32_t>(e->x_root * s), static_cast<int32_t>(e->y_root * s)};
    note_user_time(e->time);
  }
  void click(GdkEventButton* e, TrayClick::State state) {
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return;  // double clicks
    TrayClick c;
    c.button = e->button == 1 ? TrayClick::Button::Left : e->button == 2 ? TrayClick::Button::Middle
                                                                           : TrayClick::Button::Right;
    c.state = state;
    c.position = interaction_;
    c.time = e->time;
    if (on_click_) on_click_(c);
  }

  std::string id_;
  Menu menu_;
  ClickHandler on_click_;
  GtkStatusIcon* icon_ = nullptr;
  bool menu_on_left_ = false;
  std::optional<Position> interaction_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

// A StatusNotifier item: the host draws the icon and the menu (over the
// bus); it sends no left click and no place, so "Show / hide" is the first
// item and the middle click chooses it.
class IndicatorIcon : public TrayIcon {
 public:
  IndicatorIcon(const TraySpec& spec, const std::string& identifier, MenuHandler on_menu)
      : id_(spec.id), title_(spec.title), menu_(spec.menu, std::move(on_menu)) {
    const char* runtime = g_get_user_runtime_dir();
    dir_ = std::string(runtime ? runtime : g_get_tmp_dir()) + "/" + identifier + "-tray";
    g_mkdir_with_parents(dir_.c_str(), 0700);
    indicator_ = app_indicator_new(identifier.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    menu_.before_ = [this] {
      interaction_ = pointer_now();
      note_user_time(x11_server_time_now());
    };
    app_indicator_set_menu(indicator_, GTK_MENU(menu_.widget()));
    if (GtkWidget* toggle = menu_.item("toggle")) app_indicator_set_secondary_activate_target(indicator_, toggle);
    app_indicator_set_title(indicator_, title_.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  ~IndicatorIcon() override {
    g_object_unref(indicator_);
    if (!file_.empty()) g_unlink(file_.c_str());
  }

  std::string id() const override { return id_; }
  std::string backend() const override { return "status-notifier"; }
  Result<TrayRect> rect() const override { return err("the StatusNotifier host does not tell the icon's place"); }
  std::optional<Position> last_interaction() const override {
    return on_main_sync([&] { return interaction_; });
  }
  Status set_tooltip(const std::string& text) override {
    return on_main_sync([&]() -> Status {
      app_indicator_set_title(indicator_, text.c_str());
      return {};
    });
  }
  Status set_icon(const std::string& png) override {
    return on_main_sync([&]() -> Status {
      if (auto pixbuf = decode_png(png); !pixbuf) return err(pixbuf.error());
      else g_object_unref(*pixbuf);
      // Hosts cache icons by name: every image gets a new file.
      std::string file = dir_ + "/icon-" + std::to_string(getpid()) + "-" + std::to_string(++serial_) + ".png";
      GError* error = nullptr;
      if (!g_file_set_contents(file.c_str(), png.data(), static_cast<gssize>(png.size()), &error)) {
        std::string msg = error ? error->message : "could not write the icon";
        g_clear_error(&error);
        return err(msg);
      }
      app_indicator_set_icon_full(indicator_, file.c_str(), title_.c_str());
      if (!file_.empty()) g_unlink(file_.c_str());
      file_ = file;
      return {};
    });
  }
  Status set_item_enabled(const std::string& item, bool on) override {
    return on_main_sync([&] { return menu_.set_enabled(item, on); });
  }
  Status set_item_checked(const std::string& item, bool on) override {
    return on_main_sync([&] { return menu_.set_checked(item, on); });
  }

 private:
  std::string id_, title_;
  Menu menu_;
  AppIndicator* indicator_ = nullptr;
  std::string dir_, file_;
  int serial_ = 0;
  std::optional<Position> interaction_;
};

// A StatusNotifier host is registered with the session's watcher.
bool status_notifier_host() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  bool host = false;
  if (reply) {
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return host;
}

class LinuxTray : public Tray {
 public:
  explicit LinuxTray(std::string identifier) : identifier_(std::move(identifier)) {}

  Result<std::shared_ptr<TrayIcon>> create(const TraySpec& spec, TrayIcon::MenuHandler on_menu,
                                           TrayIcon::ClickHandler on_click) override {
    return on_main_sync([&]() -> Result<std::shared_ptr<TrayIcon>> {
      if (icon(spec.id)) return err("a tray icon " + spec.id + " exists already");
      auto pixbuf = decode_png(spec.icon_png);
      if (!pixbuf) return err(pixbuf.error());
      std::shared_ptr<TrayIcon> icon;
      // Off X11 no XEmbed tray can exist: the item waits there for a host,
      // which may register after the program started.
      GdkDisplay* display = gdk_display_get_default();
      bool xembed_possible = display && GDK_IS_X11_DISPLAY(display);
      if (status_notifier_host() || !xembed_possible) {
        auto indicator = std::make_shared<IndicatorIcon>(spec, identifier_, std::move(on_menu));
        if (auto set = indicator->set_icon(spec.icon_png); !set) {
          g_object_unref(*pixbuf);
          return err(set.error());
        }
        icon = indicator;
      } else {
        icon = std::make_shared<StatusIcon>(spec, *pixbuf, std::move(on_menu), std::move(on_click));
      }
      g_object_unref(*pixbuf);
      std::lock_guard lock(mu_);
      icons_[spec.id] = icon;
      return icon;
    });
  }
  std::shared_ptr<TrayIcon> icon(const std::string& id) override {
    std::lock_guard lock(mu_);
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
  }

 private:
  std::string identifier_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<TrayIcon>> icons_;
};

}  // namespace

std::shared_ptr<Tray> make_linux_tray(const std::string& identifier) {
  g_tray_thread = std::this_thread::get_id();
  return std::make_shared<LinuxTray>(identifier);
}

}  // namespace qt::platform
