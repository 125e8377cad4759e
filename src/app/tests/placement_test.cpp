// Placement next to the tray, as pure geometry.
#include <gtest/gtest.h>

#include "app/placement.h"

namespace qt::app {
namespace {

using platform::Monitor;
using platform::TrayRect;

Monitor monitor(int x, int y, uint32_t w, uint32_t h, int wx, int wy, uint32_t ww, uint32_t wh, double s = 1) {
  Monitor m;
  m.position = {x, y};
  m.size = {w, h};
  m.work_position = {wx, wy};
  m.work_size = {ww, wh};
  m.scale_factor = s;
  return m;
}

TrayRect icon(int x, int y, uint32_t w = 24, uint32_t h = 24, bool logical = false) {
  return TrayRect{{x, y}, {w, h}, logical};
}

TEST(PlaceNear, TraysOnEachEdgeAndScaledMonitors) {
  const Monitor bottom = monitor(0, 0, 1920, 1080, 0, 0, 1920, 1040);
  const Monitor top = monitor(0, 0, 1920, 1080, 0, 30, 1920, 1050);
  const Monitor left = monitor(0, 0, 1920, 1080, 40, 0, 1880, 1080);
  const Monitor right = monitor(0, 0, 1920, 1080, 0, 0, 1880, 1080);
  // Right of a 1920 monitor: 2880 x 1620 physical at 1.5, a 60 px panel below.
  const Monitor hidpi = monitor(1920, 0, 2880, 1620, 1920, 0, 2880, 1560, 1.5);
  const Monitor doubled = monitor(0, 0, 3840, 2160, 0, 0, 3840, 2080, 2);
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    TrayRect icon;
    double w, h, gutter;
    Placement want;
  } cases[] = {
      // Above the icon, the right edge 8 px inside the work area.
      {"bottom", {bottom}, icon(1800, 1046), 410, 500, 0, {1502, 546, 1812, false}},
      // Its top on the icon's bottom edge.
      {"top", {top}, icon(1800, 3), 410, 500, 0, {1502, 27, 1812, true}},
      {"left", {left}, icon(8, 500), 410, 500, 0, {48, 524, 20, true}},
      {"right", {right}, icon(1888, 900), 410, 500, 0, {1462, 400, 1900, false}},
      // Centred where there is room.
      {"centred", {bottom}, icon(950, 1046, 20), 410, 500, 0, {755, 546, 960, false}},
      // Never closer than 8 to the work area's top.
      {"tall", {bottom}, icon(1800, 1046), 410, 1100, 0, {1502, 8, 1812, false}},
      // Too narrow: the left margin holds and the window overhangs.
      {"narrow", {monitor(0, 0, 300, 600, 0, 0, 300, 560)}, icon(200, 570), 410, 500, 0, {8, 70, 212, false}},
      // The gutter extends left; the right 410 px are centred on the icon.
      {"gutter", {bottom}, icon(950, 1046, 20), 570, 500, 160, {595, 546, 960, false}},
      // Scale 1.5: margins are 12 physical pixels.
      {"second monitor at 1.5", {bottom, hidpi}, icon(4620, 1575, 36, 36), 615, 750, 0, {4173, 825, 4638, false}},
      // A logical icon position is scaled by the monitor being tested.
      {"logical icon at 2", {doubled}, icon(1800, 1045, 24, 24, true), 820, 1000, 0, {3004, 1090, 3624, false}},
      // On no monitor: the primary one.
      {"off screen", {bottom}, icon(5000, 5000), 410, 500, 0, {1502, 4500, 5012, false}},
  };
  for (const auto& c : cases) {
    auto p = place_near(c.monitors, c.monitors.front(), c.icon, c.w, c.h, c.gutter);
    ASSERT_TRUE(p) << c.name;
    EXPECT_DOUBLE_EQ(p->x, c.want.x) << c.name;
    EXPECT_DOUBLE_EQ(p->y, c.want.y) << c.name;
    EXPECT_DOUBLE_EQ(p->anchor_x, c.want.anchor_x) << c.name;
    EXPECT_EQ(p->below, c.want.below) << c.name;
  }
  EXPECT_FALSE(place_near({}, std::nullopt, icon(0, 0), 410, 500, 0));
}

TEST(PlaceNear, WithoutAnIconRectangle) {
  // The pointer at the last tray interaction stands in for the icon.
  EXPECT_EQ(fallback_tray_rect(platform::Position{1700, 1060}, monitor(0, 0, 1920, 1080, 0, 0, 1920, 1040)).position,
            (platform::Position{1700, 1060}));
  struct Case {
    Monitor m;
    platform::Position corner;
  } cases[] = {
      {monitor(0, 0, 1920, 1080, 0, 0, 1920, 1040), {1919, 1039}},   // panel below
      {monitor(0, 0, 1920, 1080, 0, 30, 1920, 1050), {1919, 30}},    // above
      {monitor(0, 0, 1920, 1080, 40, 0, 1880, 1080), {40, 1079}},    // left
      {monitor(0, 0, 1920, 1080, 0, 0, 1880, 1080), {1879, 1079}},   // right
      {monitor(0, 0, 1920, 1080, 0, 0, 1920, 1080), {1919, 1079}},   // none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fallback_tray_rect(std::nullopt, c.m).position, c.corner);
    auto p = place_near({c.m}, c.m, fallback_tray_rect(std::nullopt, c.m), 410, 500, 0);
    ASSERT_TRUE(p);
    // Inside the work area horizontally, whatever the corner.
    EXPECT_GE(p->x, c.m.work_position.x + 8);
    EXPECT_LE(p->x + 410, c.m.work_position.x + c.m.work_size.width - 8.0);
  }
}

TEST(AnchorRight, ClampedClearOfBothEnds) {
  EXPECT_DOUBLE_EQ(anchor_right_value(1, 410, 1812, 1502, 0), 100);
  EXPECT_DOUBLE_EQ(anchor_right_value(1, 410, 1915, 1502, 0), 16);    // icon past the right edge
  EXPECT_DOUBLE_EQ(anchor_right_value(1, 410, 1000, 1502, 0), 394);   // far left
  EXPECT_DOUBLE_EQ(anchor_right_value(1.5, 615, 4638, 4173, 0), 100);  // logical
  EXPECT_DOUBLE_EQ(anchor_right_value(1, 20, 0, 100, 0), 10);         // narrow: half the width
  // With the gutter the arrow is measured on the popover's own width.
  EXPECT_DOUBLE_EQ(anchor_right_value(1, 570, 0, 0, 160), 394);
}

TEST(Snap, TimingAndEasing) {
  const std::pair<double, uint32_t> steps[] = {{1, 13}, {28, 13}, {457, 13}, {600, 18}, {800, 23}, {1e9, 23}};
  for (auto [d, n] : steps) EXPECT_EQ(animation_steps(d), n) << d;
  Point from{0, 0}, to{100, -40};
  auto half = ease_out_point(from, to, 1, 2);
  EXPECT_DOUBLE_EQ(half.x, 75);
  EXPECT_DOUBLE_EQ(half.y, -30);
  auto end = ease_out_point(from, to, 13, 13);
  EXPECT_DOUBLE_EQ(end.x, 100);
  EXPECT_DOUBLE_EQ(end.y, -40);
}

TEST(EntryWindow, BesideThePopover) {
  struct Case {
    double s;
    platform::Size main;
    platform::Position at;
    double gutter;
    bool detached;
    EntryGeometry want;
  } cases[] = {
      {1, {410, 500}, {1502, 546}, 0, false, {{1342, 546}, {570, 500}}},
      {1, {570, 500}, {1000, 546}, 160, false, {{1000, 546}, {570, 500}}},
      {1.5, {615, 750}, {100, 200}, 0, true, {{-140, 248}, {855, 702}}},
      {1, {410, 20}, {0, 0}, 0, true, {{-160, 32}, {570, 1}}},
  };
  for (const auto& c : cases) {
    auto g = entry_geometry(c.s, c.main, c.at, c.gutter, c.detached);
    EXPECT_EQ(g.position, c.want.position) << c.s;
    EXPECT_EQ(g.size, c.want.size) << c.s;
  }
}

TEST(NotifyWindow, TargetBesideThePopoverAndInsideTheWorkArea) {
  const Monitor m = monitor(0, 0, 1920, 1080, 0, 0, 1920, 1040);
  Placement above{1527, 940, 1812, false}, below{1527, 27, 1812, true};
  // 8 px above the popover's top, or below its bottom.
  auto t = notify_target(above, 100, MainFrame{{1502, 546}, {410, 500}}, m);
  EXPECT_DOUBLE_EQ(t.x, 1527);
  EXPECT_DOUBLE_EQ(t.y, 438);
  EXPECT_DOUBLE_EQ(notify_target(below, 100, MainFrame{{1502, 27}, {410, 500}}, m).y, 535);
  // No popover: the tray placement.
  EXPECT_DOUBLE_EQ(notify_target(above, 100, std::nullopt, m).y, 940);
  // Clamped vertically to the work area.
  EXPECT_DOUBLE_EQ(notify_target(below, 100, MainFrame{{1502, 27}, {410, 1000}}, m).y, 940);
  EXPECT_DOUBLE_EQ(notify_target(above, 100, MainFrame{{1502, 50}, {410, 500}}, m).y, 0);
  EXPECT_DOUBLE_EQ(notify_target(above, 100, MainFrame{{1502, 50}, {410, 500}}, std::nullopt).y, -58);
}

TEST(Rounding, HalfAwayFromZeroAndSaturated) {
  EXPECT_EQ(to_i32(2.5), 3);
  EXPECT_EQ(to_i32(-2.5), -3);
  EXPECT_EQ(to_i32(1e12), INT32_MAX);
  EXPECT_EQ(to_i32(-1e12), INT32_MIN);
  EXPECT_EQ(to_i32(std::nan("")), 0);
  EXPECT_EQ(to_u32(-4), 0u);
  EXPECT_EQ(to_u32(1e12), UINT32_MAX);
  EXPECT_EQ(to_u32(std::nan("")), 0u);
}

}  // namespace
}  // namespace qt::app
