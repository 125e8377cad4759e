#include <cstdint>

#include "app/deep_link.h"
#include "platform/url.h"

namespace qt::app {
namespace {

bool valid_day(std::string_view v) {
  if (v.size() != 10) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? v[i] != '-' : (v[i] < '0' || v[i] > '9')) return false;
  }
  return true;
}

// An unsigned 32-bit decimal with one optional leading "+", as the standard
// integer reader takes it.
std::optional<uint32_t> parse_u32(std::string_view v) {
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

// The first `limit` Unicode scalar values of valid UTF-8 text.
std::string first_chars(const std::string& s, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == limit) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

}  // namespace

bool is_link_id(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> parse_entry_link(std::string_view text) {
  auto url = parse_url(text);
  if (!url || url->scheme != kDeepLinkScheme) return std::nullopt;
  if (!url->host || *url->host != "entry") return std::nullopt;
  if (!url->path.empty() && url->path != "/") return std::nullopt;

  std::optional<std::string> day;
  std::optional<uint32_t> seconds;
  bool seconds_valid = false;
  std::string notes;
  std::string project;
  std::optional<std::string> activity;
  for (auto& [key, value] : parse_form_urlencoded(url->query.value_or(""))) {
    if (key == "day") {
      if (valid_day(value)) day = value;
    } else if (key == "seconds") {
      seconds = parse_u32(value);
      seconds_valid = seconds && *seconds <= 86400;
    } else if (key == "notes") {
      notes = first_chars(value, 500);
    } else if (key == "project") {
      if (is_link_id(value)) project = value;
    } else if (key == "activity") {
      if (is_link_id(value)) activity = value;
    }
  }
  if (!day || !seconds_valid) return std::nullopt;

  nlohmann::json payload = {
      {"activity_id", activity ? nlohmann::json(*activity) : nlohmann::json(nullptr)},
      {"day", *day},
      {"notes", notes},
      {"project_id", project},
      {"seconds", *seconds},
  };
  return payload.dump();  // nlohmann keeps object keys sorted
}

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url) return std::nullopt;
  for (const auto& s : schemes)
    if (url->scheme == s) return args[1];
  return std::nullopt;
}

}  // namespace qt::app
