#pragma once
// Links of the program's own scheme ("quorvia-time://entry?day=...&seconds=...")
// and second starts of the program.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/managed.h"

namespace qt::app {

inline constexpr std::string_view kDeepLinkScheme = "quorvia-time";

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool is_link_id(std::string_view text);

// Validates a link and answers its `EntryLink` payload as compact JSON with
// sorted keys, or nothing when the link is refused. Sign-in is not checked here.
std::optional<std::string> parse_entry_link(std::string_view url);

// The deep-link service's command-line test: with exactly one argument after
// the program path that is a URL of one of `schemes`, that argument.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes);

// Accepts a link only when signed in and onboarded; then keeps its payload in
// `PendingLink`, shows the popover and sends "entry:link" to "main".
void handle_deep_link(const core::AppHandle& app, std::string_view url);

// The listener of "deep-link://new-url": an array of URL texts, all valid, or
// the whole event is ignored.
void on_deep_link_urls(const core::AppHandle& app, const nlohmann::json& payload);

// A second start handed over its arguments (program path first).
void on_second_instance(const core::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace qt::app
