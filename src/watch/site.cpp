#include "watch/site.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace qt::watch {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string s) {
  for (auto& c : s) c = lower(c);
  return s;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Code points the URL standard forbids in a host.
bool forbidden_host_char(char c) {
  static constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 18};
  return forbidden.find(c) != std::string_view::npos;
}

}  // namespace

// A parser for what the URL standard needs here: scheme, host and first path
// segment. Internationalised hosts are compared as given (lower-cased).
std::string site_of_url(const std::string& url) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  std::size_t b = 0, e = url.size();
  while (b < e && static_cast<unsigned char>(url[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(url[e - 1]) <= 0x20) --e;
  std::string s;
  for (std::size_t i = b; i < e; ++i)
    if (url[i] != '\t' && url[i] != '\n' && url[i] != '\r') s += url[i];

  std::size_t i = 0;
  if (s.empty() || !is_alpha(s[0])) return "";
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' ||
                          s[i] == '.'))
    ++i;
  if (i >= s.size() || s[i] != ':') return "";
  std::string scheme = to_lower(s.substr(0, i));
  ++i;
  static constexpr std::array<std::string_view, 6> special_schemes{"http", "https", "ftp",
                                                                   "ws",   "wss",   "file"};
  bool special = std::find(special_schemes.begin(), special_schemes.end(), scheme) !=
                 special_schemes.end();
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  std::string host;
  bool has_host = false;
  if (scheme == "file") {
    // "file://host/path"; "file:///path" has an empty host.
    if (i + 1 < s.size() && is_slash(s[i]) && is_slash(s[i + 1])) {
      i += 2;
      has_host = true;
    }
  } else if (special) {
    // Other special schemes take any run of slashes before the authority.
    while (i < s.size() && is_slash(s[i])) ++i;
    has_host = true;
  } else if (s.compare(i, 2, "//") == 0) {
    i += 2;
    has_host = true;
  }
  if (has_host) {
    std::size_t end = i;
    while (end < s.size() && !is_slash(s[end]) && s[end] != '?' && s[end] != '#') ++end;
    std::string authority = s.substr(i, end - i);
    i = end;
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
      auto close = authority.find(']');
      if (close == std::string::npos) return "";
      host = to_lower(authority.substr(0, close + 1));
      std::string rest = authority.substr(close + 1);
      if (!rest.empty() && rest[0] != ':') return "";
    } else {
      auto colon = authority.find(':');
      host = authority.substr(0, colon);
      if (colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), is_digit)) return "";
      }
      for (char c : host)
        if (forbidden_host_char(c) || (special && c == '%')) return "";
      if (special) host = to_lower(host);
    }
    if (host.empty() && special && scheme != "file") return "";
  }
  if (host.empty()) return "";
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  host = to_lower(host);

  // Path up to the query or fragment, with "." and ".." resolved as the
  // standard does; the first non-empty segment left names the site.
  std::size_t end = i;
  while (end < s.size() && s[end] != '?' && s[end] != '#') ++end;
  std::vector<std::string> segments;
  std::size_t p = i < end && is_slash(s[i]) ? i + 1 : i;
  while (p <= end && i < end) {
    std::size_t q = p;
    while (q < end && !is_slash(s[q])) ++q;
    std::string segment = to_lower(s.substr(p, q - p));
    if (segment == ".." || segment == ".%2e" || segment == "%2e." || segment == "%2e%2e") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != "." && segment != "%2e") {
      segments.push_back(segment);
    }
    p = q + 1;
  }
  for (auto& segment : segments)
    if (!segment.empty()) return host + "/" + segment;
  return host;
}

}  // namespace qt::watch
