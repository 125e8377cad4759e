#include "app/crash.h"

#include "platform/url.h"

namespace qt::app {

Result<Dsn> parse_dsn(const std::string& text) {
  const Error invalid = err("invalid value for DSN");
  auto url = parse_url(text);
  if (!url || (url->scheme != "https" && url->scheme != "http") || !url->host ||
      url->host->empty())
    return invalid;
  // parse_url keeps no user part; read it from the text itself.
  auto authority_start = text.find("://");
  auto authority_end = text.find_first_of("/?#", authority_start + 3);
  std::string authority = text.substr(authority_start + 3, authority_end - authority_start - 3);
  auto at = authority.rfind('@');
  if (at == std::string::npos || at == 0) return invalid;
  Dsn dsn;
  dsn.scheme = url->scheme;
  std::string user = authority.substr(0, at);
  dsn.public_key = user.substr(0, user.find(':'));
  if (dsn.public_key.empty()) return invalid;
  dsn.host = authority.substr(at + 1);
  std::string path = url->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return invalid;
  dsn.project_id = path.substr(slash + 1);
  dsn.path = path.substr(0, slash);
  if (dsn.project_id.empty()) return invalid;
  for (char c : dsn.project_id)
    if (c < '0' || c > '9') return invalid;
  return dsn;
}

Result<std::shared_ptr<CrashReporter>> CrashReporter::start(const std::string& dsn,
                                                            Options options) {
  if (dsn.empty())
    return std::shared_ptr<CrashReporter>(new CrashReporter(std::nullopt, std::move(options)));
  auto parsed = parse_dsn(dsn);
  if (!parsed) return Error{parsed.error()};
  return std::shared_ptr<CrashReporter>(new CrashReporter(*parsed, std::move(options)));
}

void CrashReporter::add_breadcrumb(const nlohmann::json& crumb) {
  if (!enabled()) return;
  std::lock_guard lock(mu_);
  breadcrumbs_.push_back(crumb);
  while (breadcrumbs_.size() > options_.max_breadcrumbs) breadcrumbs_.pop_front();
}

void CrashReporter::capture_envelope(const std::string&) {
  // Delivery to the crash-report service is not part of this build.
}

size_t CrashReporter::breadcrumb_count() const {
  std::lock_guard lock(mu_);
  return breadcrumbs_.size();
}

}  // namespace qt::app
