#include "app/assets.h"

#include <brotli/decode.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/url.h"

namespace qt::app {
namespace {

bool has_encoded_separator(std::string_view raw) {
  for (size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    char a = raw[i + 1], b = static_cast<char>(raw[i + 2] | 0x20);
    if ((a == '2' && b == 'f') || (a == '5' && b == 'c') || (a == '0' && b == '0')) return true;
  }
  return false;
}

bool has_dot_dot_segment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

const EmbeddedFile* find(const AssetSet& set, std::string_view key) {
  for (const auto& f : set.files)
    if (f.path.size() == key.size() + 1 && f.path[0] == '/' && f.path.substr(1) == key) return &f;
  return nullptr;
}

std::vector<std::string> split_directives(const std::string& csp) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= csp.size()) {
    size_t end = csp.find(';', start);
    if (end == std::string::npos) end = csp.size();
    std::string d = csp.substr(start, end - start);
    size_t b = d.find_first_not_of(" \t");
    size_t e = d.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(d.substr(b, e - b + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string mime_for(std::string_view path) {
  auto ends = [&](std::string_view s) { return path.ends_with(s); };
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

std::string csp_with_hashes(const std::string& csp, const std::vector<std::string>& hashes) {
  auto directives = split_directives(csp);
  if (!hashes.empty()) {
    auto it = std::find_if(directives.begin(), directives.end(), [](const std::string& d) {
      return d == "script-src" || d.starts_with("script-src ");
    });
    if (it == directives.end()) {
      directives.push_back("script-src");
      it = directives.end() - 1;
    }
    if (it->find(" 'self'") == std::string::npos) *it += " 'self'";
    for (const auto& h : hashes) *it += " " + h;
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

Result<AssetResponse> serve_asset(const AssetSet& set, std::string_view request_path,
                                  const std::string& csp) {
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (raw.ends_with("/")) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "index.html";
  if (path.starts_with("/")) path.erase(0, 1);

  const EmbeddedFile* file = nullptr;
  // Only names of the embedded set are ever answered; a path that tries to
  // climb or smuggle a separator goes straight to the page.
  bool suspicious = has_encoded_separator(raw) || has_dot_dot_segment(path) ||
                    path.find('\\') != std::string::npos ||
                    path.find('\0') != std::string::npos;
  if (!suspicious) {
    file = find(set, path);
    if (!file) file = find(set, path + ".html");
    if (!file) file = find(set, path + "/index.html");
  }
  if (!file) file = find(set, "index.html");
  if (!file) return err("the page is not embedded in this build");

  AssetResponse res;
  res.body.resize(file->size);
  size_t out_size = file->size;
  if (BrotliDecoderDecompress(file->brotli_size, file->brotli, &out_size,
                              reinterpret_cast<uint8_t*>(res.body.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != file->size)
    return err("could not decompress " + std::string(file->path));
  res.mime = mime_for(file->path);
  if (res.mime == "text/html" && !csp.empty()) {
    std::vector<std::string> hashes(set.global_hashes.begin(), set.global_hashes.end());
    for (const auto& ph : set.page_hashes)
      if (ph.page == file->path) hashes.emplace_back(ph.hash);
    res.headers.emplace_back("Content-Security-Policy", csp_with_hashes(csp, hashes));
  }
  return res;
}

Result<std::filesystem::path> resolve_scoped_asset(const std::filesystem::path& shots_dir,
                                                   std::string_view encoded_path) {
  namespace fs = std::filesystem;
  std::string raw(encoded_path.substr(0, encoded_path.find_first_of("?#")));
  std::string decoded = percent_decode(raw);
  if (decoded.find('\0') != std::string::npos) return err("asset path is not allowed");
  fs::path requested(decoded);
  if (!requested.is_absolute()) return err("asset path is not allowed");
  std::error_code ec;
  fs::path root = fs::canonical(shots_dir, ec);
  if (ec) return err("asset path is not allowed");
  fs::path target = fs::canonical(requested, ec);
  if (ec) return err("asset path is not allowed");
  // Inside the folder after every link is resolved, and at least one level down.
  auto rel = target.lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return err("asset path is not allowed");
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err("asset path is not allowed");
  return target;
}

}  // namespace qt::app
