#include "watch/site.h"

#include "platform/url.h"

namespace qt::watch {

namespace {

std::string to_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// The host as the URL parser serialises it (IDNA, IPv4 forms and all),
// without "www.", and the first non-empty path segment.
std::string site_of_url(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->host || parsed->host->empty()) return "";
  std::string host = *parsed->host;
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  host = to_lower(std::move(host));

  const std::string& path = parsed->path;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) return host + "/" + to_lower(path.substr(start, end - start));
    start = end + 1;
  }
  return host;
}

}  // namespace qt::watch
