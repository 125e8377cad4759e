#pragma once
// The application shell: event loop, web windows, the command channel between
// pages and the native side, the program's URI scheme, single instance,
// desktop entries and monitors.
//
// Threads: everything runs on the main thread. `dispatch` may be called from
// any thread. Window operations and queries may also be called from any
// thread: off the main thread the call is carried to it and waited for, so
// never call them from another thread while the main thread waits for you.
//
// The page side. Every page of the program's own origin gets, before its own
// scripts run:
//
//   window.__quorvia = {
//     invoke(cmd: string, args?: object | Uint8Array | ArrayBuffer): Promise<unknown>,
//         // resolves with the command's JSON answer; rejects with the value the
//         // command rejected with (a plain error text for every failed command)
//     listen(event: string, handler: (payload: unknown) => void): Promise<() => void>,
//         // events from the native side and from every window's emit
//     emit(event: string, payload?: unknown): Promise<void>,    // to every window
//     emitTo(label: string, event: string, payload?: unknown): Promise<void>,
//     close(): Promise<void>,          // closes the calling window (close request)
//     label: string,                   // the calling window's label
//   }
//
// Shell-owned commands (names starting "plugin:"), answered by the shell itself:
//   "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|bundle_type"
//   "plugin:event|listen" {event}, "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"
//   "plugin:window|close", "plugin:window|start_dragging", and the reads
//   "plugin:window|is_visible", "|is_focused", "|is_minimized", "|inner_size",
//   "|outer_size", "|outer_position", "|scale_factor", "|theme" ("light" | "dark"),
//   "|current_monitor", "|primary_monitor", "|available_monitors"
//   "plugin:autostart|is_enabled", "plugin:autostart|enable", "plugin:autostart|disable"
//   "plugin:opener|open_url" {url} (only addresses in the grant's opener scope)
// Every "plugin:" call is checked against the grant first (ShellOptions::grant):
// a window or operation it does not cover is refused with
// "Command plugin:{operation} not allowed by ACL", and events are delivered
// only to pages whose window may listen. Other "plugin:" names that the grant
// covers (the crash-report and updater plug-ins) go to the invoke handler.
// Pages of any other origin get "Command {name} not allowed by ACL" for every
// command, and no events. Windows made for WebKit's WebDriver (automation on)
// are labelled "automation-1", "automation-2", ...
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/events.h"
#include "platform/grant.h"
#include "platform/result.h"

namespace qt::platform {

// Physical pixels.
struct Position {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Position&) const = default;
};
struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Monitor {
  std::string name;
  Position position;        // physical geometry
  Size size;
  Position work_position;   // work area (without panels), physical
  Size work_size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

struct WindowSpec {
  std::string label;
  // Absolute URL of the program's scheme ("app://localhost/index.html?window=settings").
  std::string url;
  std::string title;
  double width = 800;  // logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool transparent = false;  // RGBA visual and a transparent web-view background
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool shadow = true;
  bool visible = true;
  bool focus = true;   // take the focus when shown
  // Shown once its page has loaded, never before: a window that opens on a
  // page still loading shows the screen's stale pixels until it has drawn.
  bool show_when_loaded = false;
  bool center = false;
  bool background_throttling = true;  // false: timers keep running while hidden
};

enum class Theme { Light, Dark };

struct WindowEvent {
  enum class Kind { Resized, Moved, CloseRequested, Focused, ThemeChanged, ScaleFactorChanged, Destroyed };
  Kind kind = Kind::Resized;
  std::string label;
  Size size;             // Resized: new outer size
  Position position;     // Moved: new outer position
  // Focused: gained (true) or lost. A grab of the keyboard by the window
  // manager or a menu while the window keeps the input focus is neither.
  bool focused = false;
  Theme theme = Theme::Light;  // ThemeChanged
  double scale_factor = 1.0;   // ScaleFactorChanged
  // CloseRequested: set to keep the window (e.g. to hide it instead).
  bool prevent_close = false;
};

// One web window. Operations fail with the shell's text once the window is
// gone ("window not found").
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  // Runs the close request (the window-event handler may prevent it); the
  // GTK shell does so once the current call has returned.
  virtual Status close() = 0;
  // Closes without asking the handler; the label is free at once.
  virtual Status destroy() = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  virtual Status set_position(Position outer) = 0;
  virtual Status set_size(Size inner) = 0;
  virtual Status center() = 0;
  // Draws the page afresh into new surfaces. Parts of a transparent page
  // that turn clear keep what was drawn there before otherwise: once its
  // page has settled into a new layout, a window is repainted so.
  virtual Status repaint() = 0;
  // Starts a move of the window by the pointer (a page's drag region). Its
  // places are fired as Moved while the button is held, also where the window
  // manager tells the window only once the move has ended.
  virtual Status start_dragging() = 0;

  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<Position> outer_position() const = 0;
  virtual Result<Size> outer_size() const = 0;
  virtual Result<Size> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<Theme> theme() const = 0;
  virtual Result<Monitor> current_monitor() const = 0;

  // Runs script in the page; fire and forget.
  virtual Status eval(const std::string& script) = 0;
};

// A command call from a page.
struct InvokeRequest {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // when !raw
  bool raw = false;                                  // args were bytes
  std::string body;                                  // the bytes, when raw
  std::string window;                                // calling window's label
  std::string origin;                                // page origin, "app://localhost"
};

// The answer to one call. Copyable; the first answer or reject wins and later
// ones are ignored. Callable from any thread. A call whose every copy is
// dropped unanswered rejects with "command {name} got no answer".
class Responder {
 public:
  using Reply = std::function<void(bool ok, std::string json_text)>;
  Responder() = default;
  Responder(std::string name, Reply reply);
  // `json_text`: the answer as JSON text ("null", "{\"a\":1}").
  void answer(std::string json_text) const;
  void answer_json(const nlohmann::json& value) const { answer(value.dump()); }
  // The page's promise rejects with this value (a plain text for failures).
  void reject(const nlohmann::json& value) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using InvokeHandler = std::function<void(const InvokeRequest&, Responder)>;

// A request of the web view for the program's scheme or the asset scheme.
struct SchemeRequest {
  std::string scheme;  // "app" or "asset"
  std::string uri;     // as the web view asked for it
  std::string path;    // still percent-encoded, with the leading "/"
  std::string query;   // without "?"
  std::string window;  // label of the asking window, "" when unknown
};
struct SchemeResponse {
  int status = 200;
  std::string mime_type = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

using WindowEventHandler = std::function<void(WindowEvent&)>;
using EventHandler = std::function<void(const nlohmann::json& payload)>;
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

struct ShellOptions {
  std::string identifier = "ai.norvix.quorvia.time";
  std::string product_name = "Quorvia Time";
  std::string version;
  std::string scheme = "app";   // the program's pages: app://localhost/...
  std::string host = "localhost";
  std::string asset_scheme = "asset";  // asset://localhost/<percent-encoded path>
  // Which windows may call which "plugin:" operations; none: every window
  // may call every operation (tests).
  std::optional<PermissionGrant> grant;
  // The installer kind this copy was packaged as ("deb", "app", "none", ...).
  std::string bundle_type = "none";
  // Lets WebKit's WebDriver drive the windows (tests only).
  bool automation = false;
};

enum class InstanceRole {
  Primary,     // this process is the instance
  HandedOver,  // another instance runs and has our arguments: exit 0
};

class Shell : public Events {
 public:
  ~Shell() override = default;

  // Event loop. Returns the exit code once an exit has been carried out.
  virtual int run() = 0;
  // Called once on the main thread when the loop has started.
  virtual void on_ready(std::function<void()> handler) = 0;
  // Asks for the exit: the exit-requested hook runs first (it cannot prevent
  // it), then the loop ends and run() returns `code`. Any thread.
  virtual void exit(int code) = 0;
  virtual void on_exit_requested(std::function<void(int code)> handler) = 0;
  // Runs `task` on the main thread, from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Releases the single-instance hold, starts /proc/self/exe with the same
  // arguments and ends this process with 0. No exit request is made.
  virtual Status restart() = 0;

  // Call before run(). The handler runs on the main thread for a later start.
  virtual Result<InstanceRole> claim_single_instance(const std::vector<std::string>& argv,
                                                     SecondInstanceHandler handler) = 0;

  // Windows. Labels are unique; creating an existing label fails.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) = 0;
  virtual std::shared_ptr<Window> window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual void on_window_event(WindowEventHandler handler) = 0;

  // The one command handler, and the handler of the two schemes. Set both
  // before creating windows.
  virtual void on_invoke(InvokeHandler handler) = 0;
  virtual void on_scheme_request(SchemeHandler handler) = 0;

  // Events: Events::emit / emit_to reach the pages' listen() and the native
  // listeners below; pages' emit reaches both as well.
  virtual uint64_t listen(const std::string& event, EventHandler handler) = 0;
  virtual void unlisten(uint64_t id) = 0;

  // Desktop integration.
  // Desktop entry for `scheme` links with `MimeType=x-scheme-handler/<scheme>`.
  virtual Status register_url_scheme(const std::string& scheme) = 0;
  virtual Result<bool> autostart_enabled() = 0;
  virtual Status set_autostart(bool enabled) = 0;

  // Monitors and pointer.
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Result<Position> cursor_position() = 0;
  // The primary mouse button (left, or right when swapped) is held down.
  virtual bool primary_button_down() = 0;
  // A move of a window by the pointer (Window::start_dragging) is still
  // followed: the button may be up already, but the window's last place has
  // not yet been fired as Moved.
  virtual bool following_pointer_move() = 0;
};

}  // namespace qt::platform
