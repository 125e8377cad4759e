#pragma once
// The start-up set-up of the desktop, run once on the main thread when the
// event loop is ready, after the configured windows exist.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/managed.h"
#include "core/onboarding.h"
#include "platform/credential.h"
#include "platform/opener.h"
#include "platform/result.h"
#include "platform/shell.h"
#include "platform/shortcuts.h"
#include "platform/tray.h"

namespace qt::app {

// What set-up reaches in the platform and the neighbouring modules. The
// desktop module fills this with the real services; tests with fakes.
struct Services {
  std::shared_ptr<platform::Shell> shell;
  std::shared_ptr<platform::GlobalShortcuts> shortcuts;
  std::shared_ptr<platform::Opener> opener;
  std::shared_ptr<platform::Tray> tray;
  // The store of the refresh token. manage_services registers it as the
  // CredentialStore, every write, read and removal of the token noted by the
  // session probe; the probe asks it too.
  std::shared_ptr<platform::CredentialStore> credentials;
  // The probe's question in place of the store's (tests): whether a refresh
  // token is stored, nothing when that could not be told. It may block for as
  // long as the store takes, so it is only ever asked off the main thread.
  std::function<std::optional<bool>()> stored_session_known;
  // Runs one such ask off the main thread (a thread of its own when empty).
  std::function<void(std::function<void()>)> ask_off_main;
  // How long set-up lets a late answer come before it opens the first window
  // as signed out.
  std::chrono::milliseconds first_window_wait{300};
  std::function<std::optional<std::filesystem::path>()> data_dir;
  std::function<void()> refresh_bridge_manifests;
  std::function<void(const core::AppHandle&)> start_activity_watcher;
  std::function<void(const core::AppHandle&)> start_screenshot_scheduler;
  // Further managed values of other modules (sign-in, worker pool, ...),
  // registered with the first group.
  std::function<void(const core::AppHandle&)> manage_more;
  std::vector<std::string> deep_link_schemes = {"quorvia-time"};
};

// Registers the services themselves (shell, events, opener, shortcuts, the
// session probe, the credential store noted by it, the deep-link service) in
// `state`. Called before set-up so
// the second-start callback already finds them. An answer of the session
// probe that turns the session around is sent as "session-changed". The probe
// asks the store with auth::stored_session_known (a store that cannot tell
// keeps the last answer); while the sign-in is removing a signed-out token,
// neither its answers nor the store's say "signed in".
void manage_services(const core::AppHandle& app, const Services& services);

// Left in the state by a set-up that failed on the store: its file, which
// the failure notice names.
struct StoreAtFault {
  std::filesystem::path path;
};

Status setup_app(const core::AppHandle& app, const Services& services);

// The whole text as a decimal floating-point number.
std::optional<double> parse_setting_number(const std::string& text);

void listen_session_changed(const core::AppHandle& app);
void on_session_changed(const core::AppHandle& app);

// The quit step: with "setting:stop_on_quit" exactly "1", the running primary
// entry is stopped and saved, all under one hold of the store lock.
void stop_running_on_quit(const core::AppHandle& app);

}  // namespace qt::app
