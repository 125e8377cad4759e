#include "platform/grant.h"

#include <algorithm>
#include <cctype>

namespace qt::platform {

bool grant_allows(const PermissionGrant& grant, const std::string& window, const std::string& operation) {
  const auto& w = grant.windows;
  const auto& ops = grant.operations;
  return std::find(w.begin(), w.end(), window) != w.end() && std::find(ops.begin(), ops.end(), operation) != ops.end();
}

bool opener_allows(const PermissionGrant& grant, const std::string& url) {
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& pattern : grant.opener_scope) {
    if (pattern.empty() || pattern.back() != '*') continue;
    std::string prefix = pattern.substr(0, pattern.size() - 1);
    if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace qt::platform
