#include "platform/url.h"

#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/utf8.h"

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

// The parts of a dotted host, without one trailing empty part.
std::vector<std::string_view> host_parts(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
// Values past 2^32 are capped there (every such address fails anyway).
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : part) {
    int digit;
    if (is_digit(c)) digit = c - '0';
    else if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else return std::nullopt;
    if (digit >= radix) return std::nullopt;
    v = std::min<uint64_t>(v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit), uint64_t{1} << 32);
  }
  return v;
}

// Whether the last part is a number, which makes the host an IPv4 address.
bool ends_in_a_number(std::string_view host) {
  auto parts = host_parts(host);
  std::string_view last = parts.back();
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), is_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
    return std::all_of(last.begin() + 2, last.end(), is_hex);
  return false;
}

// The IPv4 parser: at most four parts, each but the last below 256, the
// last filling the bytes left; answers the dotted-decimal form.
std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = host_parts(host);
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Domain to ASCII: an ASCII domain without a "xn--" label is only
// lower-cased; anything else goes through UTS #46 (non-transitional) in
// libidn2.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  for (auto label : host_parts(domain))
    punycode = punycode || (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
                            label[2] == '-' && label[3] == '-');
  if (ascii && !punycode) {
    std::string out = domain;
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  char* out = nullptr;
  if (idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK || !out) {
    idn2_free(out);
    return std::nullopt;
  }
  std::string result(out);
  idn2_free(out);
  if (result.empty()) return std::nullopt;
  return result;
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
    // The standard's host parser: percent-decode, read as UTF-8, domain to
    // ASCII, refuse forbidden code points, then IPv4 when it ends in a number.
    if (host.empty()) return std::nullopt;
    std::string decoded = percent_decode(host);
    if (!is_valid_utf8(decoded)) return std::nullopt;  // U+FFFD, which no domain may hold
    auto domain = domain_to_ascii(decoded);
    if (!domain) return std::nullopt;
    for (unsigned char c : *domain)
      if (forbidden_domain_code_point(c)) return std::nullopt;
    if (ends_in_a_number(*domain)) return parse_ipv4(*domain);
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
