#pragma once
// The tray icon with its menu.
//
// Threads: `create` and the icon's operations run on the main thread or are
// carried there; the handlers are called on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/shell.h"

namespace qt::platform {

struct TrayMenuItem {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;  // "" for a separator
  std::string text;
  bool enabled = true;
  bool checked = false;
};

// Where the icon stands on screen.
struct TrayRect {
  Position position;
  Size size;
  bool logical = false;  // position and size in logical pixels, else physical
};

// A click on the icon itself (not on its menu).
struct TrayClick {
  enum class Button { Left, Right, Middle };
  enum class State { Down, Up };
  Button button = Button::Left;
  State state = State::Up;
  // The pointer, physical pixels, when the tray host told it.
  std::optional<Position> position;
  // X server time of the click (0: unknown), for presenting a window with it.
  uint32_t time = 0;
};

struct TraySpec {
  std::string id;
  std::string title;     // the product's name, for the tray's own lists
  std::string icon_png;  // PNG bytes
  std::vector<TrayMenuItem> menu;
  // A left click does not open the menu (it goes to the click handler).
  bool menu_on_left_click = false;
};

class TrayIcon {
 public:
  using MenuHandler = std::function<void(const std::string& item_id)>;
  using ClickHandler = std::function<void(const TrayClick&)>;
  virtual ~TrayIcon() = default;

  virtual std::string id() const = 0;
  // The icon's rectangle; fails where the tray host does not tell it.
  virtual Result<TrayRect> rect() const = 0;
  // The pointer position at the last click or menu opening on the icon,
  // physical pixels, when known.
  virtual std::optional<Position> last_interaction() const = 0;
  // "xembed" or "status-notifier".
  virtual std::string backend() const = 0;

  virtual Status set_tooltip(const std::string& text) = 0;
  virtual Status set_icon(const std::string& png) = 0;
  virtual Status set_item_enabled(const std::string& item_id, bool enabled) = 0;
  virtual Status set_item_checked(const std::string& item_id, bool checked) = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Builds and shows an icon; fails with the tray's text (a PNG that does
  // not decode included).
  virtual Result<std::shared_ptr<TrayIcon>> create(const TraySpec& spec, TrayIcon::MenuHandler on_menu,
                                                   TrayIcon::ClickHandler on_click) = 0;
  // The icon built with this id, or null.
  virtual std::shared_ptr<TrayIcon> icon(const std::string& id) = 0;
};

}  // namespace qt::platform
