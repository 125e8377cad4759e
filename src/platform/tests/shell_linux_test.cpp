// The GTK shell and the X11 shortcuts on a real display; run by
// shell_linux_test.sh, which starts Xvfb, a session bus and openbox.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/fake/fake_opener.h"
#include "platform/linux/gtk_failure_dialog.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/x11_shortcuts.h"

using namespace qt::platform;
using nlohmann::json;

namespace {

int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }
std::string x_window_of(const std::string& title);

// X modifier masks (X.h would clash with our Window).
constexpr unsigned ShiftMask = 1 << 0, ControlMask = 1 << 2, Mod1Mask = 1 << 3, Mod4Mask = 1 << 6;

// Spins the main loop until `done` holds; false after `seconds`.
bool spin_until(const std::function<bool()>& done, double seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

std::string query_value(const std::string& query, const std::string& key) {
  gchar* q = g_strdup(query.c_str());
  GHashTable* t = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_NONE, nullptr);
  g_free(q);
  std::string out;
  if (t) {
    if (auto* v = static_cast<const char*>(g_hash_table_lookup(t, key.c_str()))) out = v;
    g_hash_table_unref(t);
  }
  return out;
}

class ShellLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellOptions opts;
    opts.version = "9.8.7";
    auto made = make_gtk_shell(opts, opener_);
    ASSERT_TRUE(made) << made.error();
    shell_ = std::move(*made);
    shell_->on_scheme_request([this](const SchemeRequest& r) {
      requests_.push_back(r.scheme + ":" + r.path);
      if (r.path == "/report") reports_[query_value(r.query, "name")] = query_value(r.query, "value");
      auto it = pages_.find(r.scheme + ":" + r.path);
      if (it == pages_.end()) return SchemeResponse{404, "text/plain", {}, "missing"};
      return SchemeResponse{200, "text/html", {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline' app: asset:"}},
                            it->second};
    });
    shell_->on_invoke([this](const InvokeRequest& req, Responder r) {
      calls_.push_back(req);
      if (req.name == "echo") return r.answer(req.args.dump());
      if (req.name == "fail") return r.reject("The local store is unavailable.");
      if (req.name == "later") {
        // Answered from another thread, as asynchronous commands do.
        std::thread([r] { r.answer("\"late\""); }).detach();
        return;
      }
      r.answer("null");
    });
  }
  void TearDown() override { shell_.reset(); }

  std::shared_ptr<Window> open(const std::string& label, const std::string& url) {
    WindowSpec spec;
    spec.label = label;
    spec.url = url;
    spec.title = label;
    spec.width = 300;
    spec.height = 200;
    spec.decorations = false;
    auto w = shell_->create_window(spec);
    EXPECT_TRUE(w) << w.error();
    return w ? *w : nullptr;
  }

  // The button is held, or the shell still follows a move by the pointer.
  bool dragging() { return shell_->primary_button_down() || shell_->following_pointer_move(); }

  struct Move {
    Position at;
    bool held;  // while a drag was under way
  };
  // The main window at (100, 100) on a page that starts a drag on a press, as the
  // program's drag regions do; its moves from then on go into `moves`. Null on a failure.
  // The drag page, loaded, at 100,100; `x_id` takes its X window's id.
  std::shared_ptr<Window> open_drag_page(std::vector<Move>& moves, std::string* x_id = nullptr) {
    pages_["app:/index.html"] =
        "<body style='margin:0;height:100vh' onmousedown=\"window.__quorvia.invoke('plugin:window|start_dragging')"
        ".then(() => window.__quorvia.invoke('dragging'))\">"
        "<script>window.__quorvia.invoke('loaded')</script>";
    shell_->on_window_event([&](WindowEvent& e) {
      if (e.kind == WindowEvent::Kind::Moved && e.label == "main") moves.push_back({e.position, dragging()});
    });
    auto w = open("main", "app://localhost/index.html");
    if (!w || !w->set_position({100, 100})) return nullptr;
    if (!spin_until([&] { return !moves.empty() && moves.back().at == Position{100, 100}; }, 10)) return nullptr;
    if (!spin_until([&] { return call("loaded") != nullptr; }, 20)) return nullptr;
    if (x_id && !spin_until([&] { return !(*x_id = x_window_of("main")).empty(); }, 20)) return nullptr;
    return w;
  }

  void tap_moves_nothing(const std::string& tap);
  const InvokeRequest* call(const std::string& name) {
    for (const auto& c : calls_)
      if (c.name == name) return &c;
    return nullptr;
  }

  FakeOpener opener_;
  std::unique_ptr<Shell> shell_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> reports_;
  std::vector<std::string> requests_;
  std::vector<InvokeRequest> calls_;
};

// Page-side helper: reports a value back through a request to the program's
// own origin, a road that works even where commands are refused.
const char* kReport =
    "<meta charset='utf-8'><script>function report(name, value) { new Image().src = 'app://localhost/report?name=' + "
    "encodeURIComponent(name) + '&value=' + encodeURIComponent(JSON.stringify(value)); }</script>";

TEST_F(ShellLinux, CommandsAnswerRejectAndEventsReachThePage) {
  pages_["app:/index.html"] = std::string(kReport) + R"(<script>
    const q = window.__quorvia;
    report("label", q.label);
    q.invoke("echo", { a: 1, s: "ü" }).then((v) => report("echo", v));
    q.invoke("fail").catch((e) => report("fail", { type: typeof e, text: e }));
    q.invoke("later").then((v) => report("later", v));
    q.invoke("plugin:app|version").then((v) => report("version", v));
    q.listen("ping", (p) => report("ping", p)).then(() => q.invoke("listening"));
    q.emit("hello", { from: q.label });
  </script>)";
  json hello;
  shell_->listen("hello", [&](const json& p) { hello = p; });
  auto w = open("main", "app://localhost/index.html?window=main");
  ASSERT_TRUE(w);

  ASSERT_TRUE(spin_until([&] { return call("listening") != nullptr; }));
  EXPECT_EQ(call("listening")->window, "main");
  EXPECT_EQ(call("listening")->origin, "app://localhost");
  // Keys reach the page in the order they were written.
  shell_->emit_to("main", "ping", nlohmann::ordered_json{{"n", 5}, {"b", true}});
  shell_->emit_to("other", "ping", json{{"n", 6}});  // not for this window
  ASSERT_TRUE(spin_until([&] {
    return reports_.count("ping") && reports_.count("echo") && reports_.count("fail") && reports_.count("later") &&
           reports_.count("version") && !hello.is_null();
  }));
  EXPECT_EQ(reports_["label"], "\"main\"");
  EXPECT_EQ(json::parse(reports_["echo"]), (json{{"a", 1}, {"s", "ü"}}));
  EXPECT_EQ(json::parse(reports_["fail"]), (json{{"type", "string"}, {"text", "The local store is unavailable."}}));
  EXPECT_EQ(reports_["later"], "\"late\"");
  EXPECT_EQ(reports_["version"], "\"9.8.7\"");
  EXPECT_EQ(reports_["ping"], R"({"n":5,"b":true})");
  EXPECT_EQ(hello, (json{{"from", "main"}}));
}

TEST_F(ShellLinux, ForeignPagesAndNavigationsAreRefused) {
  // The asset scheme is another origin than the program's pages.
  pages_["asset:/foreign.html"] = std::string(kReport) + R"(<script>
    window.__quorvia.invoke("echo", {}).then(() => report("foreign", "answered"),
                                              (e) => report("foreign", e));
  </script>)";
  pages_["app:/index.html"] = std::string(kReport) + R"(<script>
    window.addEventListener("load", () => {
      location.href = "asset://localhost/landing.html";
      // Refused navigations leave no trace in the page; give one the time a
      // local load would take, then say we are still here.
      setTimeout(() => report("still", location.href), 1500);
    });
  </script>)";
  pages_["asset:/landing.html"] = "<p>landed</p>";
  open("foreign", "asset://localhost/foreign.html");
  open("main", "app://localhost/index.html");
  ASSERT_TRUE(spin_until([&] { return reports_.count("foreign") && reports_.count("still"); }));
  EXPECT_EQ(reports_["foreign"], "\"Command echo not allowed by ACL\"");
  EXPECT_EQ(call("echo"), nullptr);
  EXPECT_EQ(reports_["still"], "\"app://localhost/index.html\"");
  EXPECT_EQ(std::count(requests_.begin(), requests_.end(), "asset:/landing.html"), 0);
}

TEST_F(ShellLinux, OnlyTheBridgeOfTheTopFrameIsHeard) {
  // A sandboxed frame of the program's own page (origin "null") and the top
  // frame's own scripts reach the channel's handler directly, without the
  // window's secret.
  const char* direct =
      "window.webkit.messageHandlers.__quorvia.postMessage(JSON.stringify({cmd: 'echo', args: {}}))";
  pages_["app:/frame.html"] = std::string("<script>") + direct +
      ".then((r) => parent.postMessage(r, '*'), (e) => parent.postMessage('failed: ' + e, '*'))</script>";
  pages_["app:/index.html"] = std::string(kReport) +
      "<script>window.addEventListener('message', (e) => report('frame', e.data));" + direct +
      ".then((r) => report('top', r));</script>"
      "<iframe sandbox='allow-scripts' src='app://localhost/frame.html'></iframe>";
  open("main", "app://localhost/index.html");
  ASSERT_TRUE(spin_until([&] { return reports_.count("frame") && reports_.count("top"); }));
  EXPECT_EQ(reports_["frame"], json("0\"Command echo not allowed by ACL\"").dump());
  EXPECT_EQ(reports_["top"], json("0\"Command echo not allowed by ACL\"").dump());
  EXPECT_EQ(call("echo"), nullptr);
}

TEST_F(ShellLinux, DeeplyNestedMessagesAreRefused) {
  // 100,000 levels written by hand (the page's own JSON.stringify gives up
  // long before), 600 through the bridge, and 511 that are fine.
  pages_["app:/index.html"] = std::string(kReport) + R"(<script>
    const nest = (n) => { let v = 1; for (let i = 0; i < n; i++) v = [v]; return v; };
    const q = window.__quorvia;
    const deep = '{"cmd":"plugin:event|emit","args":{"event":"deep","payload":' + "[".repeat(100000) +
        "]".repeat(100000) + '}}';
    window.webkit.messageHandlers.__quorvia.postMessage(deep).then((r) => report("hand", r));
    q.emit("deep", nest(600)).then(() => report("deep", "sent"), (e) => report("deep", e));
    q.invoke("echo", nest(511)).then((v) => report("fine", JSON.stringify(v).length), (e) => report("fine", e));
  </script>)";
  bool heard = false;
  shell_->listen("deep", [&](const json&) { heard = true; });
  open("main", "app://localhost/index.html");
  ASSERT_TRUE(spin_until([&] { return reports_.count("hand") && reports_.count("deep") && reports_.count("fine"); }));
  const std::string refused = "invalid command message: nested deeper than 512 levels";
  EXPECT_EQ(reports_["hand"], json("0" + json(refused).dump()).dump());
  EXPECT_EQ(reports_["deep"], json(refused).dump());
  EXPECT_FALSE(heard);
  EXPECT_EQ(reports_["fine"], std::to_string(511 * 2 + 1));
}

TEST_F(ShellLinux, ClickedLinksOpenInTheDefaultBrowser) {
  pages_["app:/index.html"] =
      "<body style='margin:0'><a href='https://quorvia.example/guide' "
      "style='display:block;width:300px;height:200px'>guide</a>"
      "<script>window.addEventListener('load', () => window.__quorvia.invoke('loaded'))</script></body>";
  auto w = open("main", "app://localhost/index.html");
  ASSERT_TRUE(w->set_position({0, 0}));
  ASSERT_TRUE(spin_until([&] { return call("loaded") != nullptr; }));
  ASSERT_TRUE(spin_until([&] {
    auto p = w->outer_position();
    return p && p->x == 0 && p->y == 0 && *w->is_visible();
  }, 10));
  std::string click = "xdotool mousemove 100 100 click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard lock(opener_.mu);
    return !opener_.opened.empty();
  }));
  std::lock_guard lock(opener_.mu);
  EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://quorvia.example/guide"});
}

TEST_F(ShellLinux, CloseRequestsReachTheHandler) {
  pages_["app:/index.html"] = "<p>x</p>";
  std::vector<std::string> closing, destroyed;
  shell_->on_window_event([&](WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::CloseRequested) {
      closing.push_back(e.label);
      e.prevent_close = e.label == "keep";
    }
    if (e.kind == WindowEvent::Kind::Destroyed) destroyed.push_back(e.label);
  });
  auto keep = open("keep", "app://localhost/index.html");
  auto gone = open("gone", "app://localhost/index.html");
  ASSERT_TRUE(keep->close());
  ASSERT_TRUE(gone->close());
  ASSERT_TRUE(spin_until([&] { return destroyed.size() == 1; }));
  EXPECT_EQ(closing, (std::vector<std::string>{"keep", "gone"}));
  EXPECT_EQ(destroyed, std::vector<std::string>{"gone"});
  EXPECT_NE(shell_->window("keep"), nullptr);
  EXPECT_EQ(shell_->window("gone"), nullptr);
  EXPECT_EQ(gone->show().error(), "window not found");
}

TEST_F(ShellLinux, HiddenWindowsKeepTheirTimersWhenThrottlingIsOff) {
  pages_["app:/index.html"] = R"(<script>
    let n = 0;
    setInterval(() => { n += 1; if (n % 10 === 0) window.__quorvia.invoke("ticks", { n }); }, 20);
  </script>)";
  std::map<std::string, int> ticks;
  shell_->on_invoke([&](const InvokeRequest& req, Responder r) {
    if (req.name == "ticks") ticks[req.window] = req.args.value("n", 0);
    r.answer("null");
  });
  for (bool throttled : {true, false}) {
    WindowSpec spec;
    spec.label = throttled ? "throttled" : "free";
    spec.url = "app://localhost/index.html";
    spec.visible = false;
    spec.background_throttling = throttled;
    ASSERT_TRUE(shell_->create_window(spec));
  }
  // Both pages started; give WebKit's throttling time to set in.
  ASSERT_TRUE(spin_until([&] { return ticks["free"] >= 200; }, 60));
  EXPECT_LT(ticks["throttled"], ticks["free"] / 2) << ticks["throttled"] << " vs " << ticks["free"];
}

TEST_F(ShellLinux, MonitorsAndWindowGeometryInPhysicalPixels) {
  auto monitors = shell_->monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].position, (Position{0, 0}));
  EXPECT_EQ(monitors[0].size, (Size{1280, 800}));
  EXPECT_EQ(monitors[0].scale_factor, 1.0);
  EXPECT_LE(monitors[0].work_size.height, 800u);
  ASSERT_TRUE(shell_->primary_monitor());
  EXPECT_EQ(*shell_->primary_monitor(), monitors[0]);

  pages_["app:/index.html"] = "<p>x</p>";
  auto w = open("main", "app://localhost/index.html");
  ASSERT_TRUE(w->set_size({420, 510}));
  ASSERT_TRUE(w->set_position({100, 50}));
  ASSERT_TRUE(spin_until([&] {
    auto p = w->outer_position();
    auto s = w->inner_size();
    return p && s && *p == Position{100, 50} && *s == Size{420, 510};
  }, 10));
  EXPECT_EQ(*w->current_monitor(), monitors[0]);
  EXPECT_EQ(*w->scale_factor(), 1.0);
}

template <class T>
T or_else(const qt::Result<T>& r, T fallback) {
  return r ? *r : fallback;
}

// A window shows once its page has loaded: mapped before, it would show the
// screen's stale pixels until the page's first frame.
TEST_F(ShellLinux, AWindowShowsOnceItsPageHasLoaded) {
  pages_["app:/index.html"] = "<p>x</p><script>window.__quorvia.invoke('loaded')</script>";
  WindowSpec spec;
  spec.label = spec.title = "main";
  spec.url = "app://localhost/index.html";
  spec.show_when_loaded = true;
  auto made = shell_->create_window(spec);
  ASSERT_TRUE(made) << made.error();
  auto w = *made;
  EXPECT_FALSE(or_else(w->is_visible(), true));
  ASSERT_TRUE(w->set_focus());
  EXPECT_FALSE(or_else(w->is_visible(), true));
  ASSERT_TRUE(spin_until([&] { return or_else(w->is_visible(), false); }, 20));
  EXPECT_NE(call("loaded"), nullptr) << "shown before its page had loaded";
}

// A fixed-size window takes the sizes the program gives it, smaller ones
// too, though its page fills it (a page's content is as tall as its window).
TEST_F(ShellLinux, AFixedSizeWindowShrinksAndGrowsToTheSizeGiven) {
  pages_["app:/index.html"] =
      "<body style='margin:0;height:100vh'><script>window.__quorvia.invoke('loaded')</script>";
  WindowSpec spec;
  spec.label = "fixed";
  spec.url = "app://localhost/index.html";
  spec.title = "fixed";
  spec.width = 300;
  spec.height = 200;
  spec.resizable = false;
  spec.decorations = false;
  auto made = shell_->create_window(spec);
  ASSERT_TRUE(made) << made.error();
  auto w = *made;
  auto inner_is = [&](Size want) {
    return spin_until([&] {
      auto s = w->inner_size();
      return s && *s == want;
    }, 10);
  };
  ASSERT_TRUE(spin_until([&] { return call("loaded") != nullptr; }, 20));
  ASSERT_TRUE(inner_is({300, 200}));
  for (Size to : {Size{300, 150}, Size{360, 260}, Size{200, 120}}) {
    ASSERT_TRUE(w->set_size(to));
    EXPECT_TRUE(inner_is(to)) << to.width << "x" << to.height << ": " << or_else(w->inner_size(), Size{}).height;
  }
}


// The X window of a window of this test, by its title (the label).
std::string x_window_of(const std::string& title) {
  std::string out;
  if (FILE* f = popen(("xdotool search --name '^" + title + "$' 2>/dev/null").c_str(), "r")) {
    char line[64];
    if (fgets(line, sizeof line, f)) out = line;
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST_F(ShellLinux, AKeyboardGrabIsNoFocusLossButFocusThatLeavesDuringItIs) {
  pages_["app:/index.html"] = "<p>x</p>";
  std::vector<std::string> focus;
  shell_->on_window_event([&](WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Focused) focus.push_back(e.label + (e.focused ? "+" : "-"));
  });
  auto other = open("other", "app://localhost/index.html");
  ASSERT_TRUE(other->set_position({700, 100}));
  auto main = open("main", "app://localhost/index.html");
  ASSERT_TRUE(spin_until([&] { return or_else(main->is_focused(), false); }, 20));
  // A search can miss while other clients' windows come and go: asked again.
  std::string main_id, other_id;
  ASSERT_TRUE(spin_until([&] {
    main_id = x_window_of("main");
    other_id = x_window_of("other");
    return !main_id.empty() && !other_id.empty();
  }, 20));
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + main_id).c_str()), 0);
  ASSERT_TRUE(spin_until([&] { return !focus.empty() && focus.back() == "main+"; }, 20));
  focus.clear();

  // Another client grabs the keyboard (a window manager's move does): GTK's
  // focus goes, the input focus stays.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto grab = [&] {
    auto* r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    return ok;
  };
  auto ungrab = [&] {
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  // While the grab lasts the window still counts as focused: a global
  // shortcut's own press must not make it look like it lost the focus.
  auto gtk_focus_left = [&] {
    GtkWindow* top = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "main") == 0) top = GTK_WINDOW(l->data);
    g_list_free(all);
    return top && !gtk_window_is_active(top);
  };
  ASSERT_TRUE(grab());
  ASSERT_TRUE(spin_until(gtk_focus_left, 10));
  EXPECT_TRUE(or_else(main->is_focused(), false));
  spin_until([] { return false; }, 0.4);  // the watch looks a few times
  EXPECT_TRUE(or_else(main->is_focused(), false));
  ungrab();
  ASSERT_TRUE(spin_until([&] { return !gtk_focus_left(); }, 10));
  spin_until([] { return false; }, 0.2);
  EXPECT_EQ(focus, std::vector<std::string>{});

  // The input focus moves to another window while the grab lasts (window
  // cycling): that is the loss, without waiting for the grab's end.
  ASSERT_TRUE(grab());
  ASSERT_TRUE(spin_until(gtk_focus_left, 10));
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(std::stoul(other_id)), XCB_CURRENT_TIME);
  xcb_flush(c);
  EXPECT_TRUE(spin_until([&] { return focus == std::vector<std::string>{"main-"}; }, 5)) << ::testing::PrintToString(focus);
  EXPECT_FALSE(or_else(main->is_focused(), true));
  ungrab();
  xcb_disconnect(c);

  // Without a grab, a focus change is reported as it comes.
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + main_id).c_str()), 0);
  ASSERT_TRUE(spin_until([&] { return !focus.empty() && focus.back() == "main+"; }, 10));
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + other_id).c_str()), 0);
  EXPECT_TRUE(spin_until([&] { return focus.back() == "main-"; }, 10)) << ::testing::PrintToString(focus);
}

TEST_F(ShellLinux, APointerMoveReportsItsPlacesWhileTheButtonIsHeld) {
  std::vector<Move> moves;
  auto w = open_drag_page(moves);
  ASSERT_TRUE(w);
  moves.clear();
  ASSERT_EQ(xdotool("mousemove --sync 250 200 mousedown 1"), 0);
  ASSERT_TRUE(spin_until([&] { return call("dragging") != nullptr; }, 10));
  // Openbox tells the window where it is only at the end: each step is seen
  // while the button is still held. A step is moved to again until it is
  // seen, as the window manager takes the pointer a moment after the call.
  auto step_to = [&](int x, int y) {
    Position want{x - 150, y - 100};
    return spin_until([&] {
      if (xdotool("mousemove " + std::to_string(x - 1) + " " + std::to_string(y) + " mousemove " +
                  std::to_string(x) + " " + std::to_string(y)) != 0)
        return false;
      return spin_until([&] { return !moves.empty() && moves.back().at == want; }, 0.1);
    }, 10);
  };
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(step_to(250 + 30 * step, 200)) << "step " << step << ": " << (moves.empty() ? -1 : moves.back().at.x);
  }
  EXPECT_TRUE(shell_->primary_button_down());
  ASSERT_EQ(xdotool("mousemove 400 230 mouseup 1"), 0);
  ASSERT_TRUE(spin_until([&] { return !dragging(); }, 5));
  ASSERT_FALSE(moves.empty());
  // The last place is fired before the button counts as up, and nothing after it.
  // A loaded window manager may end its move where the last step put it,
  // before it handled the motion that came with the release.
  Position ended = or_else(w->outer_position(), Position{});
  EXPECT_EQ(moves.back().at, ended);
  EXPECT_TRUE(ended == (Position{250, 130}) || ended == (Position{250, 100})) << ended.x << "," << ended.y;
  spin_until([] { return false; }, 0.3);
  EXPECT_EQ(moves.back().at, ended);
  for (const auto& m : moves) EXPECT_TRUE(m.held) << m.at.x << "," << m.at.y;
  // Moves by the program itself are reported with the button up.
  ASSERT_TRUE(w->set_position({50, 60}));
  ASSERT_TRUE(spin_until([&] { return moves.back().at == Position{50, 60}; }, 10));
  EXPECT_FALSE(moves.back().held);
}

TEST_F(ShellLinux, APointerMoveIsFollowedForAMomentAfterTheRelease) {
  std::vector<Move> moves;
  std::string id;
  auto w = open_drag_page(moves, &id);
  ASSERT_TRUE(w);
  ASSERT_EQ(xdotool("mousemove --sync 250 200 mousedown 1"), 0);
  ASSERT_TRUE(spin_until([&] { return call("dragging") != nullptr; }, 10));
  ASSERT_TRUE(spin_until([&] {
    if (xdotool("mousemove 279 200 mousemove 280 200") != 0) return false;
    return spin_until([&] { return !moves.empty() && moves.back().at == Position{130, 100}; }, 0.1);
  }, 10));
  ASSERT_EQ(xdotool("mouseup 1"), 0);

  // A busy window manager carries out one more motion a moment after the
  // button is up. The loop here only turns while this test spins it, so the
  // shell has seen the release a tick or two before that motion lands.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto pointer_free = [&] {  // the window manager's move has let the pointer go
    auto* r = xcb_grab_pointer_reply(c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME), nullptr);
    bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    if (ok) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    return ok;
  };
  for (int i = 0; i < 2000 && !pointer_free(); ++i) g_usleep(5000);
  spin_until([] { return false; }, 0.035);
  auto window = static_cast<xcb_window_t>(std::stoul(id));
  uint32_t to[] = {170, 140};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
  xcb_flush(c);
  auto landed = [&] {
    auto* r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    bool at = r && r->dst_x == 170 && r->dst_y == 140;
    free(r);
    return at;
  };
  for (int i = 0; i < 2000 && !landed(); ++i) g_usleep(5000);
  xcb_disconnect(c);

  ASSERT_TRUE(spin_until([&] { return moves.back().at == Position{170, 140}; }, 10)) << moves.back().at.x;
  EXPECT_TRUE(moves.back().held) << "the motion that landed after the release was taken for one without the button";
  ASSERT_TRUE(spin_until([&] { return !dragging(); }, 5));
}

// A press sent with its release at once (a touchpad's tap, a click with no
// pause) reaches the page, which asks for a move when the button is already
// up. A window manager asked then would wait for a release that has come and
// gone, moving the window with the pointer and holding the keyboard: the tap
// is a click. `tap`: xdotool's words for it.
void ShellLinux::tap_moves_nothing(const std::string& tap) {
  std::vector<Move> moves;
  std::string id;
  auto w = open_drag_page(moves, &id);
  ASSERT_TRUE(w);
  ASSERT_EQ(xdotool("mousemove --sync 250 200 " + tap), 0);
  ASSERT_TRUE(spin_until([&] { return call("dragging") != nullptr; }, 10));
  for (int k = 1; k <= 5; ++k) xdotool("mousemove " + std::to_string(250 + 30 * k) + " 200");

  // The window manager has handled what the program sent before it once it
  // answers a later request of the program's own.
  ASSERT_TRUE(w->set_always_on_top(true));
  ASSERT_TRUE(spin_until([&] {
    std::string out;
    if (FILE* f = popen(("xprop -id " + id + " _NET_WM_STATE 2>/dev/null").c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof line, f)) out += line;
      pclose(f);
    }
    return out.find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }, 10));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* p = xcb_grab_pointer_reply(c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                       XCB_NONE, XCB_NONE, XCB_CURRENT_TIME), nullptr);
  auto* k = xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  bool free_pointer = p && p->status == XCB_GRAB_STATUS_SUCCESS, free_keys = k && k->status == XCB_GRAB_STATUS_SUCCESS;
  free(p);
  free(k);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_disconnect(c);
  EXPECT_TRUE(free_pointer && free_keys) << "the window manager moves the window after a tap";
  EXPECT_EQ(or_else(w->outer_position(), Position{}), (Position{100, 100}));
  if (!free_pointer) xdotool("click 1");  // ends that move for the tests after this one
}

TEST_F(ShellLinux, ATapOnADragRegionMovesNothing) { tap_moves_nothing("mousedown 1 mouseup 1"); }
TEST_F(ShellLinux, AClickWithNoPauseOnADragRegionMovesNothing) { tap_moves_nothing("click 1"); }

TEST_F(ShellLinux, EndsWithWindowsOpenAndOnTheirWayOut) {
  pages_["app:/index.html"] = "<p>x</p>";
  std::vector<std::string> destroyed;
  shell_->on_window_event([&](WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Destroyed) destroyed.push_back(e.label);
  });
  std::vector<std::shared_ptr<Window>> windows;
  for (const char* label : {"a", "b", "c", "d", "e"}) windows.push_back(open(label, "app://localhost/index.html"));
  // One destroyed just now: its widget goes on the loop's next turn, after the shell.
  ASSERT_TRUE(windows[1]->destroy());
  shell_.reset();
  EXPECT_TRUE(destroyed.empty());  // the handler was let go first
  for (auto& w : windows) EXPECT_EQ(w->show().error(), "window not found");
  // The pending destruction runs without its shell.
  spin_until([] { return false; }, 0.3);
  EXPECT_TRUE(destroyed.empty());
}

// Kills (SIGKILL) every WebKit web process under this one; answers how many.
int kill_web_processes() {
  std::map<int, int> parent;  // pid → parent pid
  std::map<int, std::string> name;
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (!proc) return 0;
  while (const char* entry = g_dir_read_name(proc)) {
    int pid = std::atoi(entry);
    if (pid <= 0) continue;
    gchar* stat = nullptr;
    if (!g_file_get_contents(("/proc/" + std::string(entry) + "/stat").c_str(), &stat, nullptr, nullptr)) continue;
    std::string text = stat;
    g_free(stat);
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) continue;
    name[pid] = text.substr(open + 1, close - open - 1);
    parent[pid] = std::atoi(text.c_str() + close + 4);  // after ") S "
  }
  g_dir_close(proc);
  int killed = 0;
  for (const auto& [pid, n] : name) {
    if (n.rfind("WebKitWebProces", 0) != 0) continue;
    int p = parent[pid];
    while (p > 1 && p != getpid()) p = parent.count(p) ? parent[p] : 0;
    if (p == getpid() && kill(pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

TEST_F(ShellLinux, PagesComeBackWhenTheirWebProcessEnds) {
  pages_["app:/index.html"] = "<script>window.__quorvia.invoke('loaded')</script>";
  auto loads = [&] { return std::count_if(calls_.begin(), calls_.end(), [](auto& c) { return c.name == "loaded"; }); };
  auto w = open("main", "app://localhost/index.html");
  ASSERT_TRUE(spin_until([&] { return loads() == 1; }));

  testing::internal::CaptureStderr();
  ASSERT_GT(kill_web_processes(), 0);
  bool back = spin_until([&] { return loads() == 2; });
  // Ending again soon after: the next reload waits a little.
  bool killed = back && kill_web_processes() > 0;
  bool again = killed && spin_until([&] { return loads() == 3; });
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(back) << err;
  ASSERT_TRUE(again) << err;
  EXPECT_NE(err.find("the web process of window `main` ended; reloading its page\n"), std::string::npos) << err;
  EXPECT_NE(err.find("the web process of window `main` ended; reloading its page in 500 ms\n"), std::string::npos)
      << err;
  EXPECT_EQ(calls_.back().window, "main");
}

// Other threads run when a start fails (the context's, the workers): the
// dialog must not write the environment they read.
TEST(FailureDialog, LeavesTheEnvironmentAlone) {
  const char* before = std::getenv("GDK_BACKEND");
  std::string kept = before ? before : "";
  setenv("GDK_BACKEND", "x11,wayland", 1);
  auto dialog = make_gtk_failure_dialog();
  // Closes the dialog once it is up, as the person would.
  guint closer = g_timeout_add(50, +[](gpointer) -> gboolean {
    GList* all = gtk_window_list_toplevels();
    bool closed = false;
    for (GList* l = all; l; l = l->next)
      if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
        gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CLOSE);
        closed = true;
      }
    g_list_free(all);
    return closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }, nullptr);
  EXPECT_TRUE(dialog->show({"Quorvia Time", "The local store is unavailable.", std::nullopt}));
  (void)closer;
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11,wayland");
  if (before) setenv("GDK_BACKEND", kept.c_str(), 1);
  else unsetenv("GDK_BACKEND");
}

TEST(X11Accelerators, Parse) {
  struct Case {
    std::string text;
    unsigned mods;
    unsigned long keysym;
  };
  const std::vector<Case> ok = {
      {"Ctrl+Alt+T", ControlMask | Mod1Mask, XK_t},
      {"CmdOrCtrl+Shift+E", ControlMask | ShiftMask, XK_e},
      {"Cmd+Ctrl+KeyT", Mod4Mask | ControlMask, XK_t},
      {"Alt+Digit1", Mod1Mask, XK_1},
      {"shift+f5", ShiftMask, XK_F5},
      {"Ctrl+ArrowUp", ControlMask, XK_Up},
      {"Ctrl++", ControlMask, XK_plus},
  };
  for (const auto& c : ok) {
    auto a = parse_x11_accelerator(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(*a, (X11Accelerator{c.mods, c.keysym})) << c.text;
  }
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"Ctrl+", "invalid accelerator `Ctrl+`: missing key"},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: missing key"},
      {"", "invalid accelerator ``: missing key"},
      {"Hyper+T", "invalid accelerator `Hyper+T`: unknown modifier `Hyper`"},
      {"Ctrl+F25", "invalid accelerator `Ctrl+F25`: unknown key `F25`"},
      {"Ctrl+T+X", "invalid accelerator `Ctrl+T+X`: unknown modifier `T`"},
  };
  for (const auto& [text, want] : bad) {
    auto a = parse_x11_accelerator(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error(), want);
  }
}

TEST(X11Accelerators, ReadableForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CmdOrCtrl+Shift+E", "Ctrl+Shift+E"},
      {"commandorcontrol+Alt+T", "Ctrl+Alt+T"},
      {"Cmd+Ctrl+KeyT", "Super+Ctrl+KeyT"},
      {"Ctrl+Alt+T", "Ctrl+Alt+T"},
      {"CmdOrCtrl++", "Ctrl++"},
      {"Meta+F5", "Meta+F5"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(readable_accelerator(text), want) << text;
}

TEST(X11Shortcuts, GrabsReachTheHandlerWithLockKeysAndRefuseTakenKeys) {
  auto made = make_x11_shortcuts();
  ASSERT_TRUE(made) << made.error();
  auto& shortcuts = **made;
  std::vector<ShortcutState> states;
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+T", [&](ShortcutState s) { states.push_back(s); }));
  EXPECT_TRUE(shortcuts.is_registered("Ctrl+Alt+T"));
  EXPECT_FALSE(shortcuts.register_shortcut("Ctrl+Alt+T", [](ShortcutState) {}));
  // Refusals name the shortcut as a person reads it.
  auto again = shortcuts.register_shortcut("CmdOrCtrl+Alt+T", [](ShortcutState) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the shortcut Ctrl+Alt+T is already registered");

  ASSERT_EQ(std::system("xdotool key ctrl+alt+t"), 0);
  ASSERT_TRUE(spin_until([&] { return states.size() == 2; }));
  EXPECT_EQ(states, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));

  // Caps Lock on: the lock-modifier variant of the grab catches it.
  ASSERT_EQ(std::system("xdotool key Caps_Lock key ctrl+alt+t key Caps_Lock"), 0);
  ASSERT_TRUE(spin_until([&] { return states.size() == 4; }));

  // Another client holds the key: the grab is refused with a plain text.
  auto other = make_x11_shortcuts();
  ASSERT_TRUE(other);
  auto taken = (*other)->register_shortcut("Ctrl+Alt+T", [](ShortcutState) {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "the shortcut Ctrl+Alt+T is already taken by another program");
  taken = (*other)->register_shortcut("CmdOrCtrl+Alt+T", [](ShortcutState) {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "the shortcut Ctrl+Alt+T is already taken by another program");
  EXPECT_FALSE((*other)->is_registered("Ctrl+Alt+T"));

  ASSERT_TRUE(shortcuts.unregister_shortcut("Ctrl+Alt+T"));
  EXPECT_FALSE(shortcuts.is_registered("Ctrl+Alt+T"));
  EXPECT_TRUE((*other)->register_shortcut("CmdOrCtrl+Alt+T", [](ShortcutState) {}));
}

TEST(X11Shortcuts, GrabsFollowTheKeyAfterAKeyboardMappingChange) {
  auto made = make_x11_shortcuts();
  ASSERT_TRUE(made) << made.error();
  int presses = 0;
  ASSERT_TRUE((*made)->register_shortcut("Ctrl+Alt+F9", [&](ShortcutState s) { presses += s == ShortcutState::Pressed; }));

  // A new layout: F9 moves to a key that had nothing on it.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_setup_t* setup = xcb_get_setup(c);
  int min = setup->min_keycode, max = setup->max_keycode;
  auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, min, max - min + 1), nullptr);
  ASSERT_NE(map, nullptr);
  int per = map->keysyms_per_keycode, old_code = 0, free_code = 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  for (int code = min; code <= max; ++code) {
    const xcb_keysym_t* row = syms + (code - min) * per;
    if (!old_code && row[0] == XK_F9) old_code = code;
    if (std::all_of(row, row + per, [](xcb_keysym_t k) { return k == 0; })) free_code = code;
  }
  free(map);
  ASSERT_NE(old_code, 0);
  ASSERT_NE(free_code, 0);
  auto remap = [&](int to, int from) {
    xcb_keysym_t f9 = XK_F9, none = 0;
    xcb_change_keyboard_mapping(c, 1, static_cast<xcb_keycode_t>(to), 1, &f9);
    xcb_change_keyboard_mapping(c, 1, static_cast<xcb_keycode_t>(from), 1, &none);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server has done both
  };
  remap(free_code, old_code);

  // The grab moves once the mapping notice is read: press until it is.
  bool moved = false;
  for (int i = 0; i < 40 && !moved; ++i) {
    ASSERT_EQ(std::system("xdotool key ctrl+alt+F9"), 0);
    moved = spin_until([&] { return presses > 0; }, 0.5);
  }
  remap(old_code, free_code);
  xcb_disconnect(c);
  EXPECT_TRUE(moved) << "the shortcut did not follow F9 to its new key";
}

// Runs the helper program. Its output lines and its exit are awaited with a
// deadline, so a helper that hangs fails the test instead of holding it.
struct Helper {
  static constexpr auto kDeadline = std::chrono::seconds(30);
  GSubprocess* proc = nullptr;
  int out = -1;  // the helper's standard output (the subprocess owns the descriptor)
  std::string pending;

  Helper(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const char* cwd) {
    GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    for (const auto& [k, v] : env) g_subprocess_launcher_setenv(l, k.c_str(), v.c_str(), TRUE);
    if (cwd) g_subprocess_launcher_set_cwd(l, cwd);
    std::vector<const char*> argv;
    argv.push_back(std::getenv("QT_SHELL_HELPER"));
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* e = nullptr;
    proc = g_subprocess_launcher_spawnv(l, argv.data(), &e);
    g_object_unref(l);
    if (!proc) {
      ADD_FAILURE() << (e ? e->message : "spawn failed");
      g_clear_error(&e);
      return;
    }
    out = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(proc)));
  }
  ~Helper() {
    if (proc) {
      g_subprocess_force_exit(proc);
      (void)finish(kDeadline);
      g_object_unref(proc);
    }
  }
  // The next output line; "" at the end of the output or after the deadline.
  std::string line() {
    if (out < 0) return {};
    auto until = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      if (auto nl = pending.find('\n'); nl != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{out, POLLIN, 0};
      int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        ADD_FAILURE() << "the helper wrote no line within " << kDeadline.count() << " s";
        return {};
      }
      char buf[512];
      ssize_t n = ready > 0 ? read(out, buf, sizeof buf) : -1;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::exchange(pending, {});
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  // The exit code; -1 for a signal, a failed wait or a helper still running at the deadline.
  int wait() {
    if (!proc) return -1;
    if (!finish(kDeadline)) {
      ADD_FAILURE() << "the helper did not end within " << kDeadline.count() << " s";
      return -1;
    }
    return g_subprocess_get_if_exited(proc) ? g_subprocess_get_exit_status(proc) : -1;
  }

 private:
  // Waits on a context of its own for the helper to end, at most `limit`.
  bool finish(std::chrono::seconds limit) {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GCancellable* cancel = g_cancellable_new();
    struct State {
      bool done = false, ended = false;
    } st;
    g_subprocess_wait_async(
        proc, cancel,
        +[](GObject* p, GAsyncResult* r, gpointer data) {
          auto* s = static_cast<State*>(data);
          s->ended = g_subprocess_wait_finish(G_SUBPROCESS(p), r, nullptr);
          s->done = true;
        },
        &st);
    GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timer, +[](gpointer c) { g_cancellable_cancel(static_cast<GCancellable*>(c)); return G_SOURCE_REMOVE; },
        cancel, nullptr);
    g_source_attach(timer, ctx);
    while (!st.done) g_main_context_iteration(ctx, TRUE);  // a cancelled wait still calls back
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancel);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return st.ended;
  }
};

TEST(ShellInstance, SecondStartIsHandedOverThroughTheBus) {
  ASSERT_NE(std::getenv("QT_SHELL_HELPER"), nullptr);
  Helper first({"first"}, {}, nullptr);
  ASSERT_EQ(first.line().substr(0, 7), "primary");
  {
    Helper second({"quorvia-time://entry?day=2025-03-14&seconds=60"}, {}, "/tmp");
    EXPECT_EQ(second.line(), "handed-over");
    EXPECT_EQ(second.wait(), 0);
  }
  std::string got = first.line();
  EXPECT_EQ(got.substr(0, got.find(' ')), "second");
  EXPECT_NE(got.find(" cwd=/tmp "), std::string::npos) << got;
  EXPECT_NE(got.find("|quorvia-time://entry?day=2025-03-14&seconds=60"), std::string::npos) << got;
  Helper quit({"--quit-helper"}, {}, nullptr);
  EXPECT_EQ(quit.wait(), 0);
  EXPECT_EQ(first.wait(), 0);
}

TEST(ShellInstance, LockFileKeepsOneInstanceWithoutABus) {
  gchar* dir = g_dir_make_tmp("shell-lock-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                                            {"XDG_RUNTIME_DIR", dir}};
  {
    Helper first({"first"}, env, nullptr);
    ASSERT_EQ(first.line().substr(0, 7), "primary");
    Helper second({"again"}, env, nullptr);
    EXPECT_EQ(second.line(), "handed-over");
    EXPECT_EQ(second.wait(), 0);
    // SIGTERM is an exit request: the primary ends with 0 and frees the lock.
    g_subprocess_send_signal(first.proc, SIGTERM);
    EXPECT_EQ(first.wait(), 0);
  }
  Helper after({"after"}, env, nullptr);
  EXPECT_EQ(after.line().substr(0, 7), "primary");
  g_subprocess_send_signal(after.proc, SIGTERM);
  EXPECT_EQ(after.wait(), 0);
  gchar* lock = g_build_filename(dir, "ai.norvix.quorvia.time.lock", nullptr);
  g_remove(lock);
  g_free(lock);
  g_rmdir(dir);
  g_free(dir);
}

TEST(ShellInstance, RestartHandsTheInstanceToTheNewProcess) {
  // The new process gets the person's GDK_BACKEND, not the one chosen for this one.
  Helper old({"--restart"}, {{"GDK_BACKEND", "wayland,x11"}}, nullptr);
  std::string first = old.line();
  ASSERT_EQ(first.substr(0, 8), "primary ");
  EXPECT_NE(first.find(" backend=wayland,x11"), std::string::npos) << first;
  EXPECT_EQ(old.wait(), 0);
  // The new process shares our pipe and could claim the instance: the old
  // one had let it go before starting it.
  std::string second = old.line();
  ASSERT_EQ(second.substr(0, 8), "primary ") << second;
  EXPECT_NE(second.find(" backend=wayland,x11"), std::string::npos) << second;
  int pid = std::stoi(second.substr(8));
  EXPECT_NE(pid, std::stoi(first.substr(8)));
  kill(pid, SIGTERM);
}

}  // namespace
