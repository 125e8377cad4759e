#pragma once
// The slice of the WHATWG URL standard the program needs: parsing an
// absolute URL into its parts, and the application/x-www-form-urlencoded
// reader for its query.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qt {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::optional<std::string> host;  // serialized; absent for opaque-path URLs
  std::string path;                 // serialized path ("" or "/a/b")
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// Parses an absolute URL (no base). Answers nothing when the standard's
// parser fails.
std::optional<Url> parse_url(std::string_view input);

// Pairs of a form-urlencoded text: "&"-separated, "+" as space, percent
// escapes decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// Percent escapes decoded; a malformed escape stays as it is.
std::string percent_decode(std::string_view in);

}  // namespace qt
