#pragma once
// Where the popover, the entry form and the bubble window stand next to the
// tray icon: pure geometry over monitors and work areas (physical pixels in,
// physical pixels out, logical pixels inside), and the window steps built on it.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/managed.h"
#include "platform/shell.h"
#include "platform/tray.h"

namespace qt::app {

// Physical pixels.
struct Placement {
  double x = 0;
  double y = 0;
  double anchor_x = 0;  // the tray icon's horizontal centre
  bool below = false;   // the window stands below the icon
};

// Logical-pixel constants.
inline constexpr double kTrayMargin = 8;
inline constexpr double kFormGutter = 160;
inline constexpr double kArrowInset = 16;
inline constexpr double kEntryWidening = 160;
inline constexpr double kEntryDetachedInset = 32;
inline constexpr double kDetachDistance = 48;  // physical

// Half away from zero, saturated; not a number gives 0.
int32_t to_i32(double v);
uint32_t to_u32(double v);

// The placement of a window of `width` x `height` (with a form gutter of
// `gutter`) next to `icon`. Nothing when no monitor holds the icon and there
// is no primary monitor.
std::optional<Placement> place_near(const std::vector<platform::Monitor>& monitors,
                                    const std::optional<platform::Monitor>& primary,
                                    const platform::TrayRect& icon, double width, double height,
                                    double gutter);

// Where the icon is thought to be when the tray cannot tell: the pointer at
// the last tray interaction, else the corner of the primary work area nearest
// the panel (a panel-less screen: bottom right).
platform::TrayRect fallback_tray_rect(const std::optional<platform::Position>& interaction,
                                      const platform::Monitor& primary);

// The "anchor-right" payload: logical distance from the popover's right edge
// back to the icon's centre, kept clear of both ends of the popover.
double anchor_right_value(double scale, double width, double anchor_x, double x, double gutter);

// An eased move: how many 12 ms steps, and where step i of n stands.
uint32_t animation_steps(double logical_distance);
struct Point {
  double x = 0;
  double y = 0;
};
Point ease_out_point(Point from, Point to, uint32_t i, uint32_t n);

// The entry form over the popover: it covers the popover's own area and
// reaches 160 logical pixels beyond its left edge.
struct EntryGeometry {
  platform::Position position;
  platform::Size size;
};
EntryGeometry entry_geometry(double scale, platform::Size main_size, platform::Position main_pos,
                             double gutter, bool detached);

// The bubble window's target: its tray placement, moved to stand 8 physical
// pixels beyond an attached, visible popover, clamped to its work area.
struct MainFrame {
  platform::Position position;
  platform::Size size;
};
Point notify_target(const Placement& placement, double height, const std::optional<MainFrame>& main,
                    const std::optional<platform::Monitor>& monitor);

// ---- window steps ----

std::optional<platform::TrayRect> tray_rect(const core::AppHandle& app);
std::optional<Placement> place_near_tray(const core::AppHandle& app, uint32_t width, uint32_t height,
                                         double gutter);
// round(160 x scale) while the form gutter is on, else 0.
double form_gutter_px(const core::AppHandle& app, double scale);
bool is_detached(const core::AppHandle& app);

void anchor_main_window(const core::AppHandle& app, platform::Window& main);
// "anchor-below" (the popover stands below the icon, so its arrow points up
// from its top edge; else down from its bottom edge), then "anchor-right".
void emit_anchor_right(const core::AppHandle& app, double scale, double width, const Placement& placement, double x);
// Sleeps between steps: worker threads only.
void snap_main_to_anchor(const core::AppHandle& app);
// Starts snap_main_to_anchor on a thread of its own.
void snap_main_thread(const core::AppHandle& app);
void place_entry_window(const core::AppHandle& app);

}  // namespace qt::app
