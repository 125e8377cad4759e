#pragma once
// In-memory tray: icons are records; clicks and menu choices are simulated.
#include <map>
#include <set>

#include "platform/tray.h"

namespace qt::platform {

class FakeTrayIcon : public TrayIcon {
 public:
  FakeTrayIcon(TraySpec spec, MenuHandler on_menu, ClickHandler on_click)
      : spec(std::move(spec)), on_menu(std::move(on_menu)), on_click(std::move(on_click)) {}

  std::string id() const override { return spec.id; }
  Result<TrayRect> rect() const override {
    if (!icon_rect) return err("the tray does not tell the icon's place");
    return *icon_rect;
  }
  std::optional<Position> last_interaction() const override { return interaction; }
  std::string backend() const override { return "fake"; }
  Status set_tooltip(const std::string& text) override {
    if (failing.count("set_tooltip")) return err("fake failure: set_tooltip");
    tooltip = text;
    return {};
  }
  Status set_icon(const std::string& png) override {
    if (failing.count("set_icon")) return err("fake failure: set_icon");
    spec.icon_png = png;
    ++icon_changes;
    return {};
  }
  Status set_item_enabled(const std::string& item_id, bool enabled) override {
    auto* item = find(item_id);
    if (!item) return err("no menu item " + item_id);
    item->enabled = enabled;
    return {};
  }
  Status set_item_checked(const std::string& item_id, bool checked) override {
    auto* item = find(item_id);
    if (!item) return err("no menu item " + item_id);
    item->checked = checked;
    return {};
  }

  TrayMenuItem* find(const std::string& item_id) {
    for (auto& item : spec.menu)
      if (item.kind != TrayMenuItem::Kind::Separator && item.id == item_id) return &item;
    return nullptr;
  }
  // The person chooses a menu item (a disabled one does nothing).
  void choose(const std::string& item_id) {
    auto* item = find(item_id);
    if (!item || !item->enabled) return;
    if (item->kind == TrayMenuItem::Kind::Check) item->checked = !item->checked;
    if (on_menu) on_menu(item_id);
  }
  void click(TrayClick c) {
    if (on_click) on_click(c);
  }

  TraySpec spec;
  MenuHandler on_menu;
  ClickHandler on_click;
  std::optional<TrayRect> icon_rect;
  std::optional<Position> interaction;
  std::optional<std::string> tooltip;
  int icon_changes = 0;
  std::set<std::string> failing;
};

class FakeTray : public Tray {
 public:
  Result<std::shared_ptr<TrayIcon>> create(const TraySpec& spec, TrayIcon::MenuHandler on_menu,
                                           TrayIcon::ClickHandler on_click) override {
    if (fail_create) return err(*fail_create);
    auto icon = std::make_shared<FakeTrayIcon>(spec, std::move(on_menu), std::move(on_click));
    icon->icon_rect = next_rect;
    icons[spec.id] = icon;
    return std::shared_ptr<TrayIcon>(icon);
  }
  std::shared_ptr<TrayIcon> icon(const std::string& id) override { return fake_icon(id); }
  std::shared_ptr<FakeTrayIcon> fake_icon(const std::string& id) {
    auto it = icons.find(id);
    return it == icons.end() ? nullptr : it->second;
  }

  std::optional<std::string> fail_create;
  std::optional<TrayRect> next_rect;  // the rectangle new icons report
  std::map<std::string, std::shared_ptr<FakeTrayIcon>> icons;
};

}  // namespace qt::platform
