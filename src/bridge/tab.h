#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qt::bridge {

// The tab the host stored last under "browser_tab", as the desktop reads it.
struct Tab {
  std::string url;
  std::string app_key;
  std::int64_t at = 0;
};

// Reads a Tab from the stored text. The text must be exactly one JSON object;
// "url", "app_key" and "at" of the wrong type, given twice, or trailing text
// make it unreadable (nothing). Other members are ignored.
std::optional<Tab> tab_from_json(std::string_view text);

}  // namespace qt::bridge
