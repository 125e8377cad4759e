#pragma once
// The two URL questions of the sign-in: whether the authorize address built
// from an origin is a URL, and the path and query of the browser's callback.
#include <optional>
#include <string>
#include <string_view>

namespace qt::auth {

// Whether `text` parses as an absolute URL.
bool parses_as_url(std::string_view text);

struct UrlParts {
  std::string path;   // dot segments resolved, "/" when empty
  std::string query;  // raw, without "?"; empty when absent
};

// "http://127.0.0.1" followed directly by `target`, as the browser's
// request target; nothing when that is not a URL.
std::optional<UrlParts> parse_callback_target(std::string_view target);

}  // namespace qt::auth
