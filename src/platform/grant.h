#pragma once
// The grant that gates the shell's own operations ("plugin:module|operation"):
// which windows may call which operations, and which addresses the opener may
// open. The program's own commands are never gated by it.
#include <string>
#include <vector>

namespace qt::platform {

struct PermissionGrant {
  std::vector<std::string> windows;       // labels of the granted windows
  std::vector<std::string> operations;    // "module|operation"
  std::vector<std::string> opener_scope;  // address patterns ending in "*"
};

// Whether `window` may call `operation` ("event|listen") under the grant.
bool grant_allows(const PermissionGrant& grant, const std::string& window, const std::string& operation);
// Whether the opener may open `url`: it starts with a scope pattern's prefix
// (the scheme compared without regard to case) and has more after it.
bool opener_allows(const PermissionGrant& grant, const std::string& url);

}  // namespace qt::platform
