#include "auth/responses.h"

#include <array>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "auth/form.h"

namespace qt::auth {
namespace {

using nlohmann::json;

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string from_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  auto unit = [&](size_t i) -> uint32_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  if (i < bytes.size()) append_utf8(out, 0xFFFD);
  return out;
}

// windows-1252, which browsers also use for "iso-8859-1" and "us-ascii".
std::string from_windows_1252(std::string_view bytes) {
  static constexpr std::array<uint16_t, 32> k80 = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : bytes) append_utf8(out, c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c);
  return out;
}

std::string lower_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"')) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string charset_of(std::string_view content_type) {
  size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    content_type = content_type.substr(semi + 1);
    semi = content_type.find(';');
    std::string_view param = content_type.substr(0, semi);
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower_trim(param.substr(0, eq)) == "charset") {
      return lower_trim(param.substr(eq + 1));
    }
  }
  return "";
}

const char* kind_of(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "floating point";
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

// Parses a flat JSON object, refusing repeated keys.
Result<json> parse_object(std::string_view text, const char* expecting) {
  std::set<std::string> keys;
  std::string duplicate;
  json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && duplicate.empty()) {
      if (!keys.insert(parsed.get<std::string>()).second) duplicate = parsed.get<std::string>();
    }
    return true;
  };
  json j;
  try {
    j = json::parse(text.begin(), text.end(), cb);
  } catch (const json::parse_error& e) {
    size_t line = 1, column = 0;
    size_t upto = std::min(e.byte, text.size());
    for (size_t i = 0; i < upto; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return err("invalid JSON at line " + std::to_string(line) + " column " + std::to_string(column));
  }
  if (!j.is_object()) return err(std::string("invalid type: ") + kind_of(j) + ", expected " + expecting);
  if (!duplicate.empty()) return err("duplicate field `" + duplicate + "`");
  return j;
}

Result<std::optional<std::string>> optional_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return err(std::string("invalid type: ") + kind_of(*it) + ", expected a string for `" + key + "`");
  }
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::string body_text(std::string_view bytes, std::string_view content_type) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8_lossy(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return from_utf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return from_utf16(bytes.substr(2), true);
  std::string charset = charset_of(content_type);
  if (charset == "utf-16le" || charset == "utf-16") return from_utf16(bytes, false);
  if (charset == "utf-16be") return from_utf16(bytes, true);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" ||
      charset == "windows-1252" || charset == "ascii") {
    return from_windows_1252(bytes);
  }
  return utf8_lossy(bytes);
}

std::string status_text(int status) {
  static const std::pair<int, const char*> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
      {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + phrase;
  }
  return std::to_string(status) + " <unknown status code>";
}

Result<TokenResponse> token_response_from_json(std::string_view text) {
  auto obj = parse_object(text, "struct TokenResponse");
  if (!obj) return err(obj.error());
  TokenResponse t;
  auto access = optional_string(*obj, "access_token");
  if (!access) return err(access.error());
  if (!*access) return err("missing field `access_token`");
  t.access_token = std::move(**access);
  auto refresh = optional_string(*obj, "refresh_token");
  if (!refresh) return err(refresh.error());
  t.refresh_token = std::move(*refresh);
  auto scope = optional_string(*obj, "scope");
  if (!scope) return err(scope.error());
  t.scope = std::move(*scope);
  if (auto it = obj->find("expires_in"); it != obj->end() && !it->is_null()) {
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      t.expires_in = it->get<int64_t>();
    } else if (it->is_number_unsigned()) {
      uint64_t v = it->get<uint64_t>();
      if (v > static_cast<uint64_t>(INT64_MAX)) return err("invalid value: integer, expected i64 for `expires_in`");
      t.expires_in = static_cast<int64_t>(v);
    } else {
      return err(std::string("invalid type: ") + kind_of(*it) + ", expected i64 for `expires_in`");
    }
  }
  return t;
}

Result<UserInfo> user_info_from_json(std::string_view text) {
  auto obj = parse_object(text, "struct UserInfo");
  if (!obj) return err(obj.error());
  UserInfo u;
  auto name = optional_string(*obj, "name");
  if (!name) return err(name.error());
  auto email = optional_string(*obj, "email");
  if (!email) return err(email.error());
  u.name = std::move(*name);
  u.email = std::move(*email);
  return u;
}

}  // namespace qt::auth
