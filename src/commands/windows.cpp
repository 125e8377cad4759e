// Window, form and update commands whose bodies need no window.
#include <cstring>

#include "commands/bodies.h"
#include "commands/reply.h"
#include "commands/dispatch.h"
#include "commands/sign_in_port.h"
#include "core/app_state.h"
#include "core/hooks.h"
#include "core/onboarding.h"
#include "platform/shell.h"

// The installer kind this executable was packaged as. Packaging rewrites the
// last three bytes in the built file (DEB, RPM, APP, MSI or NSS); a plain
// build keeps UNK.
extern "C" [[gnu::used]] volatile const char quorvia_installer_kind[28] = "QUORVIA_INSTALLER_KIND__UNK";

namespace qt::commands {

namespace {
constexpr std::string_view kMarkerStem = "QUORVIA_INSTALLER_KIND__";
}

std::string update_mode_for(std::string_view marker) {
  auto is = [&](std::string_view kind) {
    return marker.size() == kMarkerStem.size() + 3 && marker.substr(0, kMarkerStem.size()) == kMarkerStem &&
           marker.substr(kMarkerStem.size()) == kind;
  };
  if (is("DEB") || is("RPM")) return "prompted";
  if (is("APP") || is("MSI") || is("NSS")) return "unattended";
  return "none";
}

std::string bundle_type_for(std::string_view marker) {
  if (update_mode_for(marker) == "none") return "none";
  auto kind = marker.substr(kMarkerStem.size());
  if (kind == "NSS") return "nsis";
  std::string lower(kind);
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

namespace {
// Read afresh every time, byte by byte, so the compiler cannot fold it.
std::string read_marker() {
  char marker[27];
  for (std::size_t i = 0; i < sizeof marker; ++i) marker[i] = quorvia_installer_kind[i];
  return std::string(marker, sizeof marker);
}
}  // namespace

std::string bundle_type() { return bundle_type_for(read_marker()); }

Reply update_mode() { return json_reply(nlohmann::json(update_mode_for(read_marker()))); }

Reply toggle_window(App app) {
  auto toggler = app.try_get<core::MainWindowToggler>();
  if (!toggler) return err(command_not_available_text("toggle_window"));
  toggler->toggle_main_window(app);
  return null_reply();
}

namespace {

template <class F>
Reply with_windows(const App& app, std::string_view command, F&& open) {
  auto opener = app.try_get<core::WindowOpener>();
  if (!opener) return err(command_not_available_text(command));
  open(*opener);
  return null_reply();
}

}  // namespace

Reply show_timer_window(App app) {
  return with_windows(app, "show_timer_window", [&](core::WindowOpener& w) {
    auto sign_in = app.try_get<SignInPort>();
    if (sign_in && sign_in->has_session(app) && core::onboarding_done(app)) w.show_main_window(app);
  });
}

Reply open_settings(App app) {
  return with_windows(app, "open_settings", [&](core::WindowOpener& w) { w.open_settings_window(app); });
}

Reply open_welcome(App app) {
  return with_windows(app, "open_welcome", [&](core::WindowOpener& w) { w.open_welcome_window(app); });
}

Reply open_get_started(App app) {
  return with_windows(app, "open_get_started", [&](core::WindowOpener& w) { w.open_getstarted_window(app); });
}

Reply open_update(App app) {
  return with_windows(app, "open_update", [&](core::WindowOpener& w) {
    auto installed = app.try_get<core::UpdateInstalled>();
    if (installed && installed->value) return;
    w.open_update_window(app);
  });
}

Reply hide_window(App app) {
  // Not recorded as a hide on focus loss; failures are ignored.
  if (auto forms = app.try_get<core::FormWindows>()) {
    forms->hide_main_window(app);
    return null_reply();
  }
  auto shell = app.try_get<platform::Shell>();
  if (!shell) return err(command_not_available_text("hide_window"));
  if (auto main = shell->window("main")) (void)main->hide();
  return null_reply();
}

Reply set_form_open(App app, bool open) {
  if (auto forms = app.try_get<core::FormWindows>()) forms->set_form_open(app, open);
  return json_reply(nlohmann::json(160.0));
}

Reply show_entry_form(App app, std::string payload) {
  auto forms = app.try_get<core::FormWindows>();
  if (!forms) return err(command_not_available_text("show_entry_form"));
  forms->show_entry_form(app, std::move(payload));
  return null_reply();
}

Reply restart_app(App app) {
  auto shell = app.try_get<platform::Shell>();
  if (!shell) return err(command_not_available_text("restart_app"));
  // On success this process ends and the call is never answered.
  auto restarted = shell->restart();
  if (!restarted) return err(restarted.error());
  return null_reply();
}

Reply hide_entry_form(App app) {
  auto shell = app.try_get<platform::Shell>();
  if (!shell) return err(command_not_available_text("hide_entry_form"));
  if (auto payload = app.try_get<core::EntryFormPayload>()) payload->put(std::nullopt);
  // Focus goes back to a popover that shows; a hidden main window stays hidden (the timer
  // screen also drops its form request once at start, before anything shows). The popover
  // has it before the form goes: a window manager that finds the focused window gone gives
  // the focus to a window of its own choice, and may then refuse it to the popover.
  if (auto main = shell->window("main")) {
    auto shown = main->is_visible();
    if (shown && *shown) (void)main->set_focus();
  }
  // The form is hidden, not closed; failures are ignored.
  if (auto entry = shell->window("entry")) (void)entry->hide();
  return null_reply();
}

Reply update_installed(App app) {
  if (auto flag = app.try_get<core::UpdateInstalled>()) flag->value = true;
  return null_reply();
}

Reply form_gutter() { return json_reply(nlohmann::json(160.0)); }

namespace {
Reply optional_text_reply(const std::optional<std::string>& text) {
  if (!text) return null_reply();
  return json_reply(nlohmann::json(*text));
}
}  // namespace

Reply entry_form_payload(App app) {
  auto payload = app.try_get<core::EntryFormPayload>();
  return optional_text_reply(payload ? payload->copy() : std::nullopt);
}

Reply take_entry_link(App app) {
  auto link = app.try_get<core::PendingLink>();
  return optional_text_reply(link ? link->take() : std::nullopt);
}

Reply set_dock_icon(App, Db db, bool visible) {
  return with_store(db, [&](db::Connection& c) {
    return status_reply(db::meta_put(c, "setting:dock_icon", visible ? "1" : "0"));
  });
}

Reply window_detached(App app) {
  auto state = app.try_get<core::DetachState>();
  return std::string(state && state->detached ? "true" : "false");
}

}  // namespace qt::commands
