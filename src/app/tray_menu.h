#pragma once
// The tray icon and its menu: the items, their enabling rules, what each
// does, the click on the icon, and the icon images.
#include <memory>
#include <string>
#include <vector>

#include "core/managed.h"
#include "platform/result.h"
#include "platform/shell.h"
#include "platform/tray.h"

namespace qt::app {

// The handles of the items whose state changes while the program runs.
struct TrayItems {
  std::shared_ptr<platform::TrayIcon> icon;
  std::string detach = "detach";
  std::string refresh = "refresh";
  std::string add_rule = "add-rule";
};

// The menu in order, as built at start.
std::vector<platform::TrayMenuItem> tray_menu_items();

// 44 x 44 RGBA PNG of the glyph: black for a light theme, white for a dark one.
std::string tray_icon_png(bool white);
// The image for the theme "main" reports (white when unknown).
std::string tray_icon_for_theme(const core::AppHandle& app);
void apply_tray_theme(const core::AppHandle& app, platform::Theme theme);

// The enabling rules of the menu (registered as the TrayMenuRefresher hook).
void apply_tray_items(const core::AppHandle& app);
void on_tray_menu(const core::AppHandle& app, const std::string& id);
void on_tray_click(const core::AppHandle& app, const platform::TrayClick& click);

// Builds the menu and the icon, registers TrayItems and applies the enabling
// rules. An error aborts the start.
Status build_tray(const core::AppHandle& app);

}  // namespace qt::app
