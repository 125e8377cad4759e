#include "platform/url.h"

#include "platform/utf8.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qt {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::string percent_encode(std::string_view in, bool (*in_set)(unsigned char)) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    if (in_set(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool path_set(unsigned char c) {
  return c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' ||
         c == '?' || c == '`' || c == '{' || c == '}';
}


bool single_dot(std::string_view s) {
  if (s == ".") return true;
  if (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E')) return true;
  return false;
}
bool double_dot(std::string_view s) {
  std::string lower(s);
  for (auto& c : lower) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The path state for a hierarchical URL: `in` starts at the path (possibly
// empty); dot segments are resolved as the standard does.
std::string parse_path(std::string_view in, bool special) {
  if (in.empty()) return special ? "/" : "";
  std::vector<std::string> segments;
  size_t start = 0;
  if (in[0] == '/' || (special && in[0] == '\\')) start = 1;
  for (;;) {
    size_t end = start;
    while (end < in.size() && in[end] != '/' && !(special && in[end] == '\\')) ++end;
    std::string_view seg = in.substr(start, end - start);
    bool last = end >= in.size();
    if (double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot(seg)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(seg, path_set));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (auto& s : segments) out += "/" + s;
  return out;
}

bool parse_port(std::string_view port) {
  if (port.empty()) return true;
  uint32_t v = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    if (v > 65535) return false;
  }
  return true;
}

// A host whose last label is a number must be a whole IPv4 address (decimal
// parts, at most four, each in range).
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
    if (parts[i].empty() || parts[i].size() > 10) return false;
    uint64_t v = 0;
    for (char c : parts[i]) {
      if (!is_digit(c)) return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    const bool last = i + 1 == parts.size();
    const uint64_t limit = last ? (uint64_t{1} << (8 * (5 - parts.size()))) : 256;
    if (v >= limit) return false;
  }
  return true;
}

bool ends_in_a_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (size_t dot = host.rfind('.'); dot != std::string_view::npos) host = host.substr(dot + 1);
  if (host.empty()) return false;
  for (char c : host)
    if (!is_digit(c)) return false;
  return true;
}

// Splits "userinfo@host:port" and answers the serialized host, or nothing
// when the authority does not parse.
std::optional<std::string> parse_authority(std::string_view auth, bool special) {
  size_t at = auth.rfind('@');
  std::string_view hostport = at == std::string_view::npos ? auth : auth.substr(at + 1);
  if (at != std::string_view::npos && hostport.empty()) return std::nullopt;
  std::string_view host = hostport;
  std::string_view port;
  bool bracket = false;
  for (size_t i = 0; i < hostport.size(); ++i) {
    char c = hostport[i];
    if (c == '[') bracket = true;
    if (c == ']') bracket = false;
    if (c == ':' && !bracket) {
      host = hostport.substr(0, i);
      port = hostport.substr(i + 1);
      break;
    }
  }
  if (!parse_port(port)) return std::nullopt;
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    for (char c : host.substr(1, host.size() - 2))
      if (!is_hex(c) && c != ':' && c != '.') return std::nullopt;
    std::string out(host);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>((c >= 'A' && c <= 'F') ? c + 32 : c); });
    return out;
  }
  if (special) {
    if (host.empty()) return std::nullopt;
    std::string domain = percent_decode(host);
    for (auto& c : domain) {
      if (forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    if (ends_in_a_number(domain) && !valid_ipv4(domain)) return std::nullopt;
    return domain;
  }
  for (unsigned char c : host)
    if (forbidden_host_code_point(c)) return std::nullopt;
  return percent_encode(host, c0_control_set);
}

}  // namespace

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

std::optional<Url> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere.
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string input;
  for (char c : raw.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  size_t colon = 1;
  while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) ||
                                  input[colon] == '+' || input[colon] == '-' ||
                                  input[colon] == '.'))
    ++colon;
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;

  Url url;
  url.scheme = input.substr(0, colon);
  for (auto& c : url.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string_view rest = std::string_view(input).substr(colon + 1);

  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  bool special = is_special(url.scheme);
  if (url.scheme == "file") {
    // Local paths never reach the program's own handlers; only validity matters.
    url.host = "";
    url.path = parse_path(rest, true);
    return url;
  }
  if (special) {
    size_t i = 0;
    while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
    rest = rest.substr(i);
    size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '\\') ++end;
    auto host = parse_authority(rest.substr(0, end), true);
    if (!host) return std::nullopt;
    url.host = *host;
    url.path = parse_path(rest.substr(end), true);
    return url;
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t end = rest.find('/');
    if (end == std::string_view::npos) end = rest.size();
    auto host = parse_authority(rest.substr(0, end), false);
    if (!host) return std::nullopt;
    url.host = *host;
    url.path = parse_path(rest.substr(end), false);
    return url;
  }
  if (!rest.empty() && rest[0] == '/') {
    url.path = parse_path(rest, false);
    return url;
  }
  url.path = percent_encode(rest, c0_control_set);  // an opaque path
  return url;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view seq = query.substr(start, end - start);
    if (!seq.empty()) {
      size_t eq = seq.find('=');
      std::string name(seq.substr(0, eq));
      std::string value(eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1));
      std::replace(name.begin(), name.end(), '+', ' ');
      std::replace(value.begin(), value.end(), '+', ' ');
      pairs.emplace_back(utf8_lossy(percent_decode(name)),
                         utf8_lossy(percent_decode(value)));
    }
    if (end == query.size()) break;
    start = end + 1;
  }
  return pairs;
}

}  // namespace qt
