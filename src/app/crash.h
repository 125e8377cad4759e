#pragma once
// The crash-report client: configured from the build's DSN, off when the
// build has none.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace qt::app {

struct Dsn {
  std::string scheme;      // "https" (or "http")
  std::string public_key;  // the user part
  std::string host;        // with the port when there is one
  std::string path;        // before the project id, "" or "/prefix"
  std::string project_id;  // decimal digits
};

// Error: "invalid value for DSN".
Result<Dsn> parse_dsn(const std::string& text);

class CrashReporter {
 public:
  struct Options {
    std::string release;                    // "quorvia-time@1.0.45"
    std::string environment = "production";
    size_t max_breadcrumbs = 100;
  };

  // An empty DSN gives a reporter that is off; a DSN that does not parse is
  // an error ("invalid value for DSN").
  static Result<std::shared_ptr<CrashReporter>> start(const std::string& dsn, Options options);

  bool enabled() const { return dsn_.has_value(); }
  const Options& options() const { return options_; }
  // The web client's two calls; ignored when reporting is off.
  void add_breadcrumb(const nlohmann::json& crumb);
  void capture_envelope(const std::string& envelope);
  size_t breadcrumb_count() const;

 private:
  CrashReporter(std::optional<Dsn> dsn, Options options)
      : dsn_(std::move(dsn)), options_(std::move(options)) {}
  std::optional<Dsn> dsn_;
  Options options_;
  mutable std::mutex mu_;
  std::deque<nlohmann::json> breadcrumbs_;
};

}  // namespace qt::app
