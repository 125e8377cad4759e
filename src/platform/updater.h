#pragma once
// The shell's updater: asks the update endpoint whether a newer version
// exists, downloads the package with progress events, checks its minisign
// signature against the configured public key and installs it for this
// copy's installer kind.
//
// The endpoint answers 204 (no update) or JSON
//   {"version", "notes"?, "pub_date"?, "url", "signature"}
// or the same with "platforms": {"linux-x86_64": {"url", "signature"}, ...};
// "signature" is the Base64 text of the package's minisign signature file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace qt::platform {

struct UpdaterConfig {
  // With {{target}}, {{arch}}, {{current_version}} and {{bundle_type}}.
  std::string endpoint;
  std::string pubkey;  // Base64 of a minisign public-key file
  std::string target = "linux";
  std::string arch;             // "x86_64", "aarch64", "x86", "arm"
  std::string current_version;  // semantic version
  std::string bundle_type = "none";  // "deb", "app", ... or "none"
};

struct Update {
  std::string version;
  std::string current_version;
  std::string date;  // "pub_date", empty when absent
  std::string body;  // "notes", empty when absent
  nlohmann::json raw_json;
  std::string url;
  std::string signature;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<uint64_t> content_length;  // Started
  uint64_t chunk_length = 0;               // Progress
};
using DownloadEvents = std::function<void(const DownloadEvent&)>;

// The architecture name of this build ("x86_64", "aarch64", ...).
std::string build_arch();

// The endpoint with its four placeholders filled.
std::string fill_endpoint(const UpdaterConfig& config);

// The version becomes part of the downloaded package's file name: only
// ASCII letters, digits, ".", "-" and "+" pass, and never the empty text.
bool version_text_allowed(const std::string& version);
inline constexpr const char* kVersionTextRefused =
    "The update server's version holds characters other than letters, digits, \".\", \"-\" and \"+\".";

// -1, 0 or 1; nullopt when either is not a semantic version.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// The endpoint's answer read as the updater does: nullopt for no update
// (204, or a version that is not newer). Errors: the reason the check failed.
Result<std::optional<Update>> read_update_answer(const UpdaterConfig& config, int status,
                                                 const std::string& body);

// The updater as the shell's plug-in sees it.
class Updater {
 public:
  virtual ~Updater() = default;
  // Blocking; call off the main thread.
  virtual Result<std::optional<Update>> check() = 0;
  // Downloads, verifies and installs; blocking. `events` runs on the calling
  // thread. Returns once the installer is done (it never ends the program).
  virtual Status download_and_install(const Update& update, const DownloadEvents& events) = 0;
};

// The JSON form of a DownloadEvent the pages receive:
// {"event": "Started", "data": {"contentLength": n|null}} and so on.
nlohmann::json download_event_json(const DownloadEvent& e);

}  // namespace qt::platform
