#include "auth/url_check.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace qt::auth {
namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A host that ends in a number must be a whole IPv4 address.
bool valid_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.empty() || parts.size() > 4) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!all_digits(parts[i]) || parts[i].size() > 10) return false;
    uint64_t v = std::stoull(std::string(parts[i]));
    bool last = i + 1 == parts.size();
    uint64_t limit = last ? (uint64_t{1} << (8 * (5 - parts.size()))) : 256;
    if (v >= limit) return false;
  }
  return true;
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (unsigned char c : host) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?':
      case '@': case '[': case '\\': case ']': case '^': case '|':
        return false;
      default:
        break;
    }
  }
  std::string_view last = host;
  if (last.back() == '.') last.remove_suffix(1);
  if (size_t dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(dot + 1);
  if (all_digits(last)) return valid_ipv4(host);
  return true;
}

// host[:port] after any userinfo. Brackets protect an IPv6 host's colons.
bool valid_authority(std::string_view authority) {
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return false;
  std::string_view host = authority, port;
  size_t colon = authority.front() == '[' ? authority.find("]:") : authority.find(':');
  if (colon != std::string_view::npos) {
    if (authority.front() == '[') ++colon;
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!port.empty()) {
    if (!all_digits(port) || port.size() > 5 || std::stoul(std::string(port)) > 65535) return false;
  }
  return valid_host(lower(host));
}

bool is_dot(std::string_view seg) { return seg == "." || lower(seg) == "%2e"; }
bool is_dot_dot(std::string_view seg) {
  std::string s = lower(seg);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

std::string resolve_path(std::string_view raw) {
  std::vector<std::string> out;
  size_t start = 1;  // raw starts with "/"
  for (size_t i = 1; i <= raw.size(); ++i) {
    if (i == raw.size() || raw[i] == '/') {
      std::string_view seg = raw.substr(start, i - start);
      bool at_end = i == raw.size();
      if (is_dot_dot(seg)) {
        if (!out.empty()) out.pop_back();
        if (at_end) out.emplace_back();
      } else if (is_dot(seg)) {
        if (at_end) out.emplace_back();
      } else {
        out.emplace_back(seg);
      }
      start = i + 1;
    }
  }
  std::string path;
  for (const auto& seg : out) {
    path += '/';
    path += seg;
  }
  return path.empty() ? "/" : path;
}

}  // namespace

bool parses_as_url(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  for (char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  for (unsigned char c : text) {
    if (c <= 0x20) return false;  // the origin comes from our own code; no stripping
  }
  std::string scheme = lower(text.substr(0, colon));
  if (!is_special(scheme)) return true;
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  return valid_authority(rest.substr(0, rest.find_first_of("/\\?#")));
}

std::optional<UrlParts> parse_callback_target(std::string_view target) {
  std::string url = "http://127.0.0.1";
  url.append(target);
  std::string_view rest = std::string_view(url).substr(7);
  size_t end = rest.find_first_of("/\\?#");
  if (!valid_authority(rest.substr(0, end))) return std::nullopt;
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view query;
  bool has_query = false;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    has_query = true;
  }
  std::string raw_path(rest);
  for (char& c : raw_path) {
    if (c == '\\') c = '/';
  }
  if (raw_path.empty()) raw_path.push_back('/');
  UrlParts parts;
  parts.path = resolve_path(raw_path);
  if (has_query) parts.query = std::string(query);
  return parts;
}

}  // namespace qt::auth
