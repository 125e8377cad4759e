// The tray icon and menu, window events and detaching, and the bubbles, on
// the fake desktop.
#include <gtest/gtest.h>

#include "app/bubbles.h"
#include "app/placement.h"
#include "app/tray_menu.h"
#include "app/window_events.h"
#include "core/hooks.h"
#include "fixture.h"

namespace qt::app::testing {
namespace {

using json = nlohmann::json;
using platform::Position;
using platform::WindowEvent;

// A 1920 x 1080 screen with a 40 px panel below and the icon near its right end:
// the 410 x 500 popover stands at (1502, 546), the icon's centre at 1812.
struct TrayDesktop : Desktop {
  void SetUp() override {
    Desktop::SetUp();
    platform::Monitor m;
    m.size = {1920, 1080};
    m.work_size = {1920, 1040};
    shell->monitor_list = {m};
    tray->next_rect = platform::TrayRect{{1800, 1046}, {24, 24}, false};
    shell->on_window_event([this](WindowEvent& e) { on_window_event(app, e); });
  }
  void ready_and_started() {
    signed_in_and_onboarded();
    ASSERT_TRUE(start());
  }
  void moved(Position p) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Moved;
    e.label = "main";
    e.position = p;
    shell->send_window_event(e);
  }
  void resized(platform::Size s) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Resized;
    e.label = "main";
    e.size = s;
    shell->send_window_event(e);
  }
  void focus_lost(const std::string& label) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Focused;
    e.label = label;
    e.focused = false;
    shell->send_window_event(e);
  }
  std::optional<std::string> meta(const char* key) {
    auto g = app.try_get<db::Db>()->lock();
    auto v = db::meta_get(g->conn(), key);
    return v ? *v : std::nullopt;
  }
  void put_meta(const char* key, const char* value) {
    auto g = app.try_get<db::Db>()->lock();
    ASSERT_TRUE(db::meta_put(g->conn(), key, value));
  }
  const platform::TrayMenuItem& item(const std::string& id) { return *icon()->find(id); }
  Bubble bubble(const std::string& kind, std::vector<Action> actions = {}) {
    Bubble b;
    b.id = "sent-by-page";
    b.kind = kind;
    b.title = "T " + kind;
    b.body = "B";
    b.actions = std::move(actions);
    return b;
  }
  std::vector<std::string> queued_ids() {
    std::vector<std::string> ids;
    for (auto& b : list_bubbles(app)) ids.push_back(b.id);
    return ids;
  }
  static uint64_t id_number(const std::string& id) { return std::stoull(id.substr(1)); }
  // The payloads of one event as they go out to the pages.
  std::vector<std::string> texts(const std::string& name) {
    std::vector<std::string> to;
    for (auto& s : shell->sent())
      if (s.event == name) to.push_back(s.text);
    return to;
  }
};

TEST_F(TrayDesktop, MenuItemsInOrderWithTheirEnablingRules) {
  ASSERT_TRUE(start());  // signed out
  ASSERT_TRUE(icon());
  std::vector<std::string> texts;
  for (auto& i : icon()->spec.menu) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Show / hide", "Detach Window", "Add tracking rule\u2026",
                                             "Refresh projects and activities", "Settings\u2026", "Help", "",
                                             "Quit Quorvia Time"}));
  EXPECT_EQ(icon()->spec.menu[1].kind, platform::TrayMenuItem::Kind::Check);
  EXPECT_EQ(icon()->spec.menu[6].kind, platform::TrayMenuItem::Kind::Separator);
  EXPECT_FALSE(icon()->spec.menu_on_left_click);
  EXPECT_FALSE(icon()->tooltip);
  for (const char* off : {"detach", "add-rule", "refresh"}) EXPECT_FALSE(item(off).enabled) << off;
  for (const char* on : {"toggle", "settings", "help", "quit"}) EXPECT_TRUE(item(on).enabled) << on;

  // Signed in and onboarded: only the add-rule item waits for the tracker.
  *session = true;
  put_meta("setting:onboarding_done", "1");
  core::sync_tray_items(app);
  EXPECT_TRUE(item("detach").enabled);
  EXPECT_TRUE(item("refresh").enabled);
  EXPECT_FALSE(item("add-rule").enabled);
  put_meta("setting:tracker_enabled", "1");
  core::sync_tray_items(app);
  EXPECT_TRUE(item("add-rule").enabled);
}

TEST_F(TrayDesktop, AFailedTrayEndsTheStart) {
  tray->fail_create = "no tray host";
  auto st = start();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to setup app: no tray host");
}

TEST_F(TrayDesktop, IconImagesFollowTheTheme) {
  auto black = tray_icon_png(false), white = tray_icon_png(true);
  for (const auto& png : {black, white}) {
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 13), std::string("\0\0\0\x2c\0\0\0\x2c\x08\x06\0\0\0", 13));  // 44 x 44 RGBA
  }
  EXPECT_NE(black, white);
  ASSERT_TRUE(start());
  EXPECT_EQ(icon()->spec.icon_png, black);  // "main" reports the light theme
  win("main")->theme_value = platform::Theme::Dark;
  WindowEvent e;
  e.kind = WindowEvent::Kind::ThemeChanged;
  e.label = "main";
  e.theme = platform::Theme::Dark;
  shell->send_window_event(e);
  EXPECT_EQ(icon()->spec.icon_png, white);
}

TEST_F(TrayDesktop, LeftReleaseTogglesNothingElseDoes) {
  ready_and_started();
  using C = platform::TrayClick;
  for (C c : {C{C::Button::Left, C::State::Down}, C{C::Button::Right, C::State::Up},
              C{C::Button::Middle, C::State::Up}})
    icon()->click(c);
  EXPECT_FALSE(win("main")->visible);
  icon()->click(C{C::Button::Left, C::State::Up});
  EXPECT_TRUE(win("main")->visible);
  // Placed beside the icon.
  EXPECT_EQ(win("main")->position, (Position{1502, 546}));
  EXPECT_EQ(payloads("anchor-right").back(), json(100.0));
}

// The arrow points at the icon from the popover's edge next to the panel:
// up from its top edge below a panel at the top, down from its bottom edge
// above a panel at the bottom.
TEST_F(TrayDesktop, TheArrowPointsAtTheIconFromThePanelsSide) {
  ready_and_started();
  struct Case {
    int32_t work_y;
    platform::TrayRect icon;
    Position at;
    bool below;
  } cases[] = {
      {0, {{1800, 1046}, {24, 24}, false}, {1502, 546}, false},
      {40, {{1800, 8}, {24, 24}, false}, {1502, 32}, true},
  };
  for (const auto& c : cases) {
    shell->monitor_list[0].work_position = {0, c.work_y};
    icon()->icon_rect = c.icon;
    (void)win("main")->hide();
    show_main_window(app);
    EXPECT_EQ(win("main")->position, c.at) << c.icon.position.y;
    ASSERT_FALSE(payloads("anchor-below").empty());
    EXPECT_EQ(payloads("anchor-below").back(), json(c.below)) << c.icon.position.y;
    EXPECT_EQ(payloads("anchor-right").back(), json(100.0));
  }
}

TEST_F(TrayDesktop, WithoutAnIconRectangleThePointerOrThePanelCornerServes) {
  tray->next_rect.reset();
  ready_and_started();
  icon()->interaction = Position{1700, 1050};
  toggle_main_window(app);
  EXPECT_EQ(win("main")->position, (Position{1495, 550}));
  (void)win("main")->hide();
  icon()->interaction.reset();
  show_main_window(app);
  EXPECT_EQ(win("main")->position, (Position{1502, 539}));  // bottom right of the work area
}

TEST_F(TrayDesktop, DetachItem) {
  ready_and_started();
  auto main = win("main");
  // Checked and detached; the free-standing popover is brought forward.
  icon()->choose("detach");
  EXPECT_TRUE(is_detached(app));
  EXPECT_TRUE(item("detach").checked);
  EXPECT_FALSE(main->skip_taskbar);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(payloads("window-shown").size(), 1u);
  // Chosen again while hidden: re-attached and moved to its anchor at once.
  (void)main->hide();
  main->position = {10, 10};
  icon()->choose("detach");
  EXPECT_FALSE(is_detached(app));
  EXPECT_FALSE(item("detach").checked);
  EXPECT_TRUE(main->skip_taskbar);
  EXPECT_EQ(main->position, (Position{1502, 546}));
  EXPECT_TRUE(workers.empty());
  EXPECT_EQ(payloads("detached"), (std::vector<json>{true, false}));
  EXPECT_EQ(payloads("window-framed"), (std::vector<json>{true, false}));

  // Visible and detached: it slides back.
  icon()->choose("detach");
  EXPECT_TRUE(main->visible);
  main->position = {100, 100};
  main->ops.clear();
  icon()->choose("detach");
  EXPECT_EQ(run_workers(), 1u);
  EXPECT_EQ(main->position, (Position{1502, 546}));
  // The path: far from the target it takes the longest animation, 23 steps and the last move.
  EXPECT_EQ(std::count(main->ops.begin(), main->ops.end(), "set_position"), 23 + 1);

  // Signed out: nothing.
  *session = false;
  icon()->choose("detach");  // disabled in the menu
  on_tray_menu(app, "detach");
  EXPECT_FALSE(is_detached(app));
}

TEST_F(TrayDesktop, OtherItems) {
  ready_and_started();
  icon()->choose("settings");
  EXPECT_TRUE(win("settings"));
  (void)win("settings")->hide();

  put_meta("setting:tracker_enabled", "1");
  core::sync_tray_items(app);
  icon()->choose("add-rule");
  EXPECT_TRUE(win("settings")->visible);
  EXPECT_EQ(texts("settings-goto").back(), R"({"tab":"tracking","term":null,"newRule":true})");
  auto slot = app.try_get<SettingsGotoSlot>();
  ASSERT_TRUE(slot->value);
  EXPECT_EQ(settings_goto_to_json(*slot->value).dump(), R"({"tab":"tracking","term":null,"newRule":true})");

  icon()->choose("refresh");  // hidden popover: shown first
  EXPECT_TRUE(win("main")->visible);
  icon()->choose("refresh");  // visible: only the event
  EXPECT_TRUE(win("main")->visible);
  EXPECT_EQ(payloads("refresh-picker").size(), 2u);

  icon()->choose("help");
  EXPECT_EQ(opener->opened, (std::vector<std::string>{config::service_origin() + "/docs/desktop"}));
  icon()->choose("toggle");
  EXPECT_FALSE(win("main")->visible);
  icon()->choose("quit");
  EXPECT_EQ(shell->exit_requests, (std::vector<int>{0}));
}

TEST_F(TrayDesktop, DraggingDetachesBeyond48AndReattachesWithin) {
  ready_and_started();
  show_main_window(app);
  auto main = win("main");
  shell->clear_sent();

  // 30 px: stays attached; on release "window-framed" false and the snap back.
  shell->button_down = true;
  main->position = {1532, 546};
  moved(main->position);
  EXPECT_FALSE(is_detached(app));
  EXPECT_EQ(payloads("anchor-right").size(), 1u);
  shell->button_down = false;
  EXPECT_EQ(run_workers(), 1u);
  shell->run_pending();
  EXPECT_EQ(payloads("window-framed"), (std::vector<json>{false}));
  EXPECT_EQ(main->position, (Position{1502, 546}));

  // 100 px: detached at the first move beyond 48; on release no snap.
  shell->clear_sent();
  shell->button_down = true;
  main->position = {1540, 546};
  moved(main->position);  // 38
  EXPECT_FALSE(is_detached(app));
  main->position = {1551, 546};
  moved(main->position);  // 49
  EXPECT_TRUE(is_detached(app));
  EXPECT_FALSE(main->skip_taskbar);
  EXPECT_TRUE(item("detach").checked);
  EXPECT_EQ(payloads("detached"), (std::vector<json>{true}));
  main->position = {1602, 546};
  moved(main->position);
  shell->button_down = false;
  run_workers();
  shell->run_pending();
  EXPECT_EQ(payloads("window-framed"), (std::vector<json>{true}));
  EXPECT_EQ(main->position, (Position{1602, 546}));

  // Back within 48: attached at once, the snap only on release.
  shell->button_down = true;
  main->position = {1540, 580};  // 51 px away
  moved(main->position);
  EXPECT_TRUE(is_detached(app));
  main->position = {1530, 570};  // 36.9 px away
  moved(main->position);
  EXPECT_FALSE(is_detached(app));
  EXPECT_EQ(main->position, (Position{1530, 570}));
  shell->button_down = false;
  main->ops.clear();
  run_workers();
  EXPECT_EQ(main->position, (Position{1502, 546}));
  // Back in its place, the page's cleared strip is drawn afresh.
  EXPECT_EQ(main->ops.back(), "repaint");
}

TEST_F(TrayDesktop, TheLastPlacesOfAMoveStillFollowedAfterTheReleaseAreTheDrags) {
  ready_and_started();
  show_main_window(app);
  auto main = win("main");
  shell->clear_sent();
  // The button is up, but the window manager still carries out the move.
  shell->move_followed = true;
  main->position = {1602, 546};
  moved(main->position);
  EXPECT_TRUE(is_detached(app));
  EXPECT_EQ(payloads("detached"), (std::vector<json>{true}));
  shell->move_followed = false;
  EXPECT_EQ(run_workers(), 1u);
  shell->run_pending();
  EXPECT_EQ(payloads("window-framed"), (std::vector<json>{true}));
  EXPECT_EQ(main->position, (Position{1602, 546}));
}

TEST_F(TrayDesktop, MovesThatAreNoDragChangeNothing) {
  ready_and_started();
  show_main_window(app);
  auto main = win("main");
  // The window manager's own placement (no button held).
  moved({100, 100});
  EXPECT_FALSE(is_detached(app));
  EXPECT_TRUE(workers.empty());

  shell->button_down = true;
  // The snap animation's own moves.
  app.try_get<PlacingMain>()->value = true;
  moved({100, 100});
  EXPECT_FALSE(is_detached(app));
  app.try_get<PlacingMain>()->value = false;
  // Within 400 ms of a size change (resizing at the left or top edge).
  resized({430, 500});
  moved({100, 100});
  EXPECT_FALSE(is_detached(app));
  // A hidden popover.
  (void)main->hide();
  app.try_get<ResizeState>()->resized_at.with([](auto& at) { at.reset(); });
  moved({100, 100});
  EXPECT_FALSE(is_detached(app));
  (void)main->show();
  moved({100, 100});
  EXPECT_TRUE(is_detached(app));
  shell->button_down = false;
}

TEST_F(TrayDesktop, SizeIsRememberedInLogicalPixels) {
  ready_and_started();
  auto main = win("main");
  main->scale = 1.25;
  resized({500, 620});
  EXPECT_EQ(meta("setting:window_w"), "400");
  EXPECT_EQ(meta("setting:window_h"), "496");
  // The form gutter is not part of the remembered width.
  app.try_get<core::FormOpen>()->value = true;
  resized({750, 620});
  EXPECT_EQ(meta("setting:window_w"), "440");
  // Minimised: not stored.
  app.try_get<core::FormOpen>()->value = false;
  main->minimized = true;
  resized({800, 800});
  EXPECT_EQ(meta("setting:window_w"), "440");
  // Same size again: no new resize instant.
  main->minimized = false;
  app.try_get<ResizeState>()->resized_at.with([](auto& at) { at.reset(); });
  resized({800, 800});
  EXPECT_FALSE(last_resize_at(app));
  EXPECT_FALSE(record_window_size(app, 800, 800));
  EXPECT_TRUE(record_window_size(app, 801, 800));
}

TEST_F(TrayDesktop, FocusLoss) {
  ready_and_started();
  auto main = win("main");
  show_main_window(app);
  focus_lost("main");
  EXPECT_FALSE(main->visible);
  // The click on the icon that took the focus away does not show it again.
  toggle_main_window(app);
  EXPECT_FALSE(main->visible);

  show_main_window(app);
  set_detached(app, true);
  focus_lost("main");
  EXPECT_TRUE(main->visible);
  set_detached(app, false);

  // With the entry form open both go together, and come back together.
  show_entry_form(app, "{\"a\":1}");
  auto entry = win("entry");
  ASSERT_TRUE(entry && entry->visible);
  focus_lost("main");
  EXPECT_TRUE(main->visible);
  focus_lost("entry");
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(entry->visible);
  app.try_get<HiddenAt>()->with([](auto& at) { at.reset(); });
  toggle_main_window(app);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(entry->visible);
}

TEST_F(TrayDesktop, EntryFormAndGutter) {
  ready_and_started();
  auto main = win("main");
  show_main_window(app);
  show_entry_form(app, "p1");
  auto entry = win("entry");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->always_on_top);
  EXPECT_EQ(entry->position, (Position{1342, 546}));
  EXPECT_EQ(entry->size, (platform::Size{570, 500}));
  EXPECT_TRUE(payloads("entry:open").empty());  // a new page reads the payload itself
  show_entry_form(app, "p2");
  EXPECT_EQ(payloads("entry:open").size(), 1u);
  EXPECT_EQ(app.try_get<core::EntryFormPayload>()->copy(), "p2");

  // The gutter widens the attached popover on its left and re-places it.
  set_form_open(app, true);
  EXPECT_EQ(main->size, (platform::Size{570, 500}));
  EXPECT_EQ(main->position, (Position{1342, 546}));
  EXPECT_EQ(payloads("anchor-right").back(), json(100.0));
  set_form_open(app, true);  // no change
  EXPECT_EQ(main->size, (platform::Size{570, 500}));
  set_form_open(app, false);
  EXPECT_EQ(main->size, (platform::Size{410, 500}));

  // Detached: it grows to the left and keeps its right edge.
  set_detached(app, true);
  main->position = {1000, 300};
  set_form_open(app, true);
  EXPECT_EQ(main->size, (platform::Size{570, 500}));
  EXPECT_EQ(main->position, (Position{840, 300}));
  set_form_open(app, false);
  EXPECT_EQ(main->position, (Position{1000, 300}));
  EXPECT_EQ(main->size, (platform::Size{410, 500}));
}

TEST_F(TrayDesktop, BubbleQueue) {
  ready_and_started();
  push_bubble(app, bubble("a"));
  auto first = queued_ids().front();
  for (const char* kind : {"b", "c", "d", "e", "f"}) push_bubble(app, bubble(kind));
  auto ids = queued_ids();
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(id_number(ids.front()), id_number(first) + 1);  // "a" is gone
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(id_number(ids[i]), id_number(ids[i - 1]) + 1);
  EXPECT_TRUE(payloads("notification-closed").empty());
  auto sent = payloads("notifications").back();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0]["kind"], "b");
  EXPECT_EQ(sent[0].dump(), json::parse(bubble_to_json(list_bubbles(app)[0]).dump()).dump());

  // Same kind: same place, new id; the old id is gone.
  std::string old_c = ids[1];
  push_bubble(app, bubble("c"));
  auto now = queued_ids();
  EXPECT_EQ(list_bubbles(app)[1].kind, "c");
  EXPECT_EQ(id_number(now[1]), id_number(ids.back()) + 1);
  dismiss_bubble(app, old_c);
  EXPECT_EQ(queued_ids(), now);
  EXPECT_TRUE(payloads("notification-closed").empty());

  // Dismissing every bubble: closed with action null; the last hides the window.
  (void)win("notify")->show();
  shell->clear_sent();
  for (auto& id : now) dismiss_bubble(app, id);
  auto closed = payloads("notification-closed");
  ASSERT_EQ(closed.size(), 5u);
  EXPECT_EQ(closed.back(), json::parse(R"({"id":")" + now.back() + R"(","kind":"f","action":null})"));
  EXPECT_EQ(payloads("notifications").size(), 4u);  // none for the empty queue
  EXPECT_FALSE(win("notify")->visible);
  shell->clear_sent();
  dismiss_bubble(app, "n999999");
  EXPECT_TRUE(shell->sent().empty());
}

TEST_F(TrayDesktop, BubbleActions) {
  ready_and_started();
  auto act = [&](const std::string& kind, std::optional<std::string> target, const std::string& chosen = "go") {
    push_bubble(app, bubble(kind, {Action{"go", "Go", true, target}, Action{"go", "Twin", false, "timer"}}));
    handle_bubble_action(app, list_bubbles(app).back().id, chosen);
  };
  struct Case {
    std::optional<std::string> target;
    std::optional<std::string> goto_json;  // the settings destination, when one
    bool shows_main;
  } cases[] = {
      {"rule:", R"({"tab":"tracking","term":null,"newRule":false})", false},
      {"rule:  \t", R"({"tab":"tracking","term":null,"newRule":false})", false},
      {"rule: mail ", R"({"tab":"tracking","term":" mail ","newRule":false})", false},
      {"tracking", R"({"tab":"tracking","term":null,"newRule":false})", false},
      {"Timer", std::nullopt, false},
      {"timer ", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"timer", std::nullopt, true},
  };
  for (const auto& c : cases) {
    shell->clear_sent();
    app.try_get<SettingsGotoSlot>()->value.reset();
    (void)win("main")->hide();
    act("k", c.target);
    auto slot = app.try_get<SettingsGotoSlot>()->value;
    EXPECT_EQ(slot ? std::optional(settings_goto_to_json(*slot).dump()) : std::nullopt, c.goto_json)
        << c.target.value_or("(none)");
    EXPECT_EQ(win("main")->visible, c.shows_main) << c.target.value_or("(none)");
    ASSERT_EQ(payloads("notification-closed").size(), 1u);
    EXPECT_EQ(payloads("notification-closed")[0]["action"], "go");
  }
  // "timer" signed out: only closed.
  *session = false;
  (void)win("main")->hide();
  act("k", "timer");
  EXPECT_FALSE(win("main")->visible);
  // An action id the bubble does not have: removed, the id carried.
  shell->clear_sent();
  act("k", "tracking", "nope");
  EXPECT_TRUE(list_bubbles(app).empty());
  EXPECT_EQ(payloads("notification-closed")[0]["action"], "nope");
  EXPECT_TRUE(payloads("settings-goto").empty());
  // Two destinations before the page takes one: the second is kept.
  emit_settings_goto(app, {"tracking", "a", false});
  emit_settings_goto(app, {"tracking", "b", false});
  EXPECT_EQ(app.try_get<SettingsGotoSlot>()->value->term, "b");
}

TEST_F(TrayDesktop, BubbleEventsKeepTheRecordsFieldOrder) {
  ready_and_started();
  Bubble b = bubble("suggest:mail", {Action{"go", "Add a rule", true, "rule:mail"}, Action{"no", "Later", false, {}}});
  b.fadeMs = 8000;
  push_bubble(app, b);
  const std::string id = list_bubbles(app).at(0).id;
  ASSERT_EQ(texts("notifications").size(), 1u);
  EXPECT_EQ(texts("notifications")[0],
            R"([{"id":")" + id + R"(","kind":"suggest:mail","title":"T suggest:mail","body":"B","actions":[)"
            R"({"id":"go","label":"Add a rule","primary":true,"target":"rule:mail"},)"
            R"({"id":"no","label":"Later","primary":false,"target":null}],"fadeMs":8000}])");

  handle_bubble_action(app, id, "go");
  EXPECT_EQ(texts("settings-goto"), (std::vector<std::string>{R"({"tab":"tracking","term":"mail","newRule":false})"}));
  EXPECT_EQ(texts("notification-closed"),
            (std::vector<std::string>{R"({"id":")" + id + R"(","kind":"suggest:mail","action":"go"})"}));
  push_bubble(app, bubble("idle"));
  const std::string idle = list_bubbles(app).at(0).id;
  dismiss_bubble(app, idle);
  EXPECT_EQ(texts("notification-closed").back(), R"({"id":")" + idle + R"(","kind":"idle","action":null})");
}

TEST_F(TrayDesktop, NotifyWindowSizePlaceAndSlide) {
  ready_and_started();
  auto notify = win("notify");
  resize_notify_window(app, 100);  // empty queue
  EXPECT_FALSE(notify->visible);
  push_bubble(app, bubble("a"));
  resize_notify_window(app, 0.5);
  EXPECT_FALSE(notify->visible);

  // Hidden at 1.5: 150 px high, shown 28 px above its target, sliding down in 13 steps.
  notify->scale = 1.5;
  notify->ops.clear();
  resize_notify_window(app, 100);
  EXPECT_EQ(notify->size.height, 150u);
  EXPECT_EQ(notify->size.width, 360u);
  EXPECT_TRUE(notify->visible);
  auto target = notify_window_target(app);
  ASSERT_TRUE(target);
  EXPECT_EQ(notify->position, (Position{to_i32(target->x), to_i32(target->y) - 28}));
  EXPECT_EQ(run_workers(), 1u);
  EXPECT_EQ(notify->position, (Position{to_i32(target->x), to_i32(target->y)}));
  EXPECT_EQ(std::count(notify->ops.begin(), notify->ops.end(), "set_position"), 1 + 13 + 1);

  // Hidden popover: where the popover would stand for the bubbles' size,
  // kept inside the work area (the icon's top is below its bottom edge).
  EXPECT_EQ(notify->position, (Position{1552, 1040 - 150}));
  // Visible attached popover above the bottom tray: 8 px above its top.
  show_main_window(app);
  run_workers();
  EXPECT_EQ(notify->position, (Position{1552, 546 - 150 - 8}));
  // A visible window changing height jumps, no slide.
  resize_notify_window(app, 60);
  EXPECT_TRUE(workers.empty());
  EXPECT_EQ(notify->position, (Position{1552, 546 - 90 - 8}));
  // Hidden on focus loss: the bubbles follow to the tray.
  focus_lost("main");
  run_workers();
  EXPECT_EQ(notify->position, (Position{1552, 1040 - 90}));
}

TEST_F(TrayDesktop, AClosedNotifyWindowComesBackWithTheNextBubble) {
  ready_and_started();
  push_bubble(app, bubble("a"));
  resize_notify_window(app, 80);
  ASSERT_TRUE(win("notify")->visible);
  shell->request_close("notify");  // Alt+F4
  ASSERT_TRUE(win("notify"));
  EXPECT_FALSE(win("notify")->visible);
  push_bubble(app, bubble("b"));
  resize_notify_window(app, 160);
  EXPECT_TRUE(win("notify")->visible);
  EXPECT_EQ(payloads("notifications").back().size(), 2u);
}

}  // namespace
}  // namespace qt::app::testing
