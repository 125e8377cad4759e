#pragma once
// The web windows: the catalogue, opening run-time windows (or bringing them
// forward), and showing, hiding and toggling the popover "main".
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_config.h"
#include "core/managed.h"
#include "platform/shell.h"

namespace qt::app {

// "app://localhost/" + page.
std::string page_url(std::string_view page);

// The spec of a window made at start from its configuration record.
platform::WindowSpec configured_window_spec(const config::WindowRecord& record);

// The spec of a run-time window ("welcome", "getstarted", "settings", "update",
// "entry"); nothing for another label.
std::optional<platform::WindowSpec> catalogue_spec(std::string_view label);

std::shared_ptr<platform::Window> get_window(const core::AppHandle& app, const std::string& label);
std::shared_ptr<platform::Window> get_main_window(const core::AppHandle& app);

// The common opening rule: an existing window is shown and focused; otherwise
// it is built, and a failure is written to standard error.
void open_catalogue_window(const core::AppHandle& app, std::string_view label);
void open_welcome_window(const core::AppHandle& app);
void open_getstarted_window(const core::AppHandle& app);
void open_settings_window(const core::AppHandle& app);
void open_update_window(const core::AppHandle& app);
// "entry": created hidden, made always on top, then shown and focused.
void open_entry_window(const core::AppHandle& app);

void reveal_window(const core::AppHandle& app, platform::Window& window);
void show_main_window(const core::AppHandle& app);
void toggle_main_window(const core::AppHandle& app);
bool entry_form_open(const core::AppHandle& app);

// Signed in by what the session probe knows now; never waits for it.
bool signed_in(const core::AppHandle& app);

// The entry form beside the popover: the gutter on or off (the popover grows
// or shrinks on its left side), and the form shown with a new payload.
void set_form_open(const core::AppHandle& app, bool open);
void show_entry_form(const core::AppHandle& app, std::string payload);

// A close request on a window that lives for the whole run hides it instead.
bool hides_on_close(std::string_view label);

}  // namespace qt::app
