#pragma once
// The embedded web interface and how the program's own scheme serves it, plus
// the asset scope through which pages show screenshot files.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace qt::app {

struct EmbeddedFile {
  std::string_view path;  // from the web root, "/index.html"
  const unsigned char* brotli;
  size_t brotli_size;
  size_t size;  // decompressed
};

struct PageHash {
  std::string_view page;
  std::string_view hash;  // "'sha256-...'"
};

struct AssetSet {
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> global_hashes;  // one per script file
  std::span<const PageHash> page_hashes;            // one per inline script
};

// The set compiled into the program (generated at build time).
const AssetSet& embedded_assets();

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers a request path of the program's own origin ("/index.html?window=x")
// from `set`. Unknown names, and paths with ".." or encoded separators, get
// the page. Error only when not even the page is embedded.
Result<AssetResponse> serve_asset(const AssetSet& set, std::string_view request_path,
                                  const std::string& csp);

// The configured policy with "script-src" carrying 'self' and `hashes`.
std::string csp_with_hashes(const std::string& csp, const std::vector<std::string>& hashes);

std::string mime_for(std::string_view path);

// The asset scope: maps the path of an asset address to a regular file inside
// `shots_dir` (links resolved first). Errors: a refusal text.
Result<std::filesystem::path> resolve_scoped_asset(const std::filesystem::path& shots_dir,
                                                   std::string_view encoded_path);

}  // namespace qt::app
