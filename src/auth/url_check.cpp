#include "auth/url_check.h"

#include "platform/url.h"

namespace qt::auth {

bool parses_as_url(std::string_view text) {
  // The origin comes from our own code, so nothing is stripped: any blank or
  // control character makes it no URL.
  for (unsigned char c : text) {
    if (c <= 0x20) return false;
  }
  return parse_url(text).has_value();
}

std::optional<UrlParts> parse_callback_target(std::string_view target) {
  std::string text = "http://127.0.0.1";
  text.append(target);
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  UrlParts parts;
  parts.path = url->path.empty() ? "/" : url->path;
  parts.query = url->query.value_or("");
  return parts;
}

}  // namespace qt::auth
