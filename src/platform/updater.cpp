#include "platform/updater.h"

#include <cctype>
#include <vector>

namespace qt::platform {
namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

struct SemVer {
  std::vector<uint64_t> core;        // major, minor, patch
  std::vector<std::string> pre;      // pre-release identifiers
};

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

std::optional<SemVer> parse_semver(std::string v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
  if (auto plus = v.find('+'); plus != std::string::npos) v.resize(plus);  // build metadata plays no part
  SemVer out;
  std::string core = v;
  if (auto dash = v.find('-'); dash != std::string::npos) {
    core = v.substr(0, dash);
    out.pre = split(v.substr(dash + 1), '.');
    for (const auto& id : out.pre)
      if (id.empty()) return std::nullopt;
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  for (const auto& p : parts) {
    if (!all_digits(p) || p.size() > 18 || (p.size() > 1 && p[0] == '0')) return std::nullopt;
    out.core.push_back(std::stoull(p));
  }
  return out;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string text_field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

std::string fill_endpoint(const UpdaterConfig& c) {
  std::string url = c.endpoint;
  replace_all(url, "{{target}}", c.target);
  replace_all(url, "{{arch}}", c.arch);
  replace_all(url, "{{current_version}}", c.current_version);
  replace_all(url, "{{bundle_type}}", c.bundle_type);
  return url;
}

bool version_text_allowed(const std::string& version) {
  if (version.empty()) return false;
  for (char c : version) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '-' || c == '+';
    if (!allowed) return false;
  }
  return true;
}

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  for (size_t i = 0; i < 3; ++i)
    if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
  return compare_pre(x->pre, y->pre);
}

Result<std::optional<Update>> read_update_answer(const UpdaterConfig& config, int status,
                                                 const std::string& body) {
  if (status == 204) return std::optional<Update>{};
  if (status < 200 || status > 299) return err("The update server answered " + std::to_string(status) + ".");
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return err("The update server's answer could not be read.");
  Update u;
  u.version = text_field(j, "version");
  if (u.version.empty()) return err("The update server's answer has no version.");
  if (!version_text_allowed(u.version)) return err(kVersionTextRefused);
  auto newer = compare_versions(u.version, config.current_version);
  if (!newer) return err("The update server's version " + u.version + " is not a semantic version.");
  if (*newer <= 0) return std::optional<Update>{};
  u.current_version = config.current_version;
  u.date = text_field(j, "pub_date");
  u.body = text_field(j, "notes");
  u.raw_json = j;

  const nlohmann::json* package = &j;
  if (auto platforms = j.find("platforms"); platforms != j.end()) {
    if (!platforms->is_object()) return err("The update server's answer could not be read.");
    // The installer kind's own entry first: with a package of each kind for
    // one platform, the plain name cannot stand for both.
    const std::string plain = config.target + "-" + config.arch;
    package = nullptr;
    for (const auto& key : {plain + "-" + config.bundle_type, plain}) {
      auto it = platforms->find(key);
      if (it != platforms->end() && it->is_object()) {
        package = &*it;
        break;
      }
    }
    if (!package) return err("The update has no package for " + plain + ".");
  }
  u.url = text_field(*package, "url");
  u.signature = text_field(*package, "signature");
  if (u.url.empty()) return err("The update server's answer has no package address.");
  if (u.signature.empty()) return err("The update server's answer has no signature.");
  if (u.url.rfind("https://", 0) != 0) return err("The update package is not served over HTTPS.");
  return std::optional<Update>(std::move(u));
}

nlohmann::json download_event_json(const DownloadEvent& e) {
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      return {{"event", "Started"},
              {"data", {{"contentLength", e.content_length ? nlohmann::json(*e.content_length) : nlohmann::json()}}}};
    case DownloadEvent::Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
      break;
  }
  return {{"event", "Finished"}, {"data", nlohmann::json::object()}};
}

}  // namespace qt::platform
