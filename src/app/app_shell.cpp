#include "app/app_shell.h"

#include <fstream>
#include <sstream>

#include "app/windows.h"

namespace qt::app {

platform::SchemeResponse answer_scheme_request(const AssetSet& assets, const std::string& csp,
                                               const std::optional<std::filesystem::path>& shots_dir,
                                               const platform::SchemeRequest& request) {
  platform::SchemeResponse res;
  if (request.scheme == "asset") {
    std::string_view encoded = request.path;
    if (encoded.starts_with("/")) encoded.remove_prefix(1);
    auto file = shots_dir ? resolve_scoped_asset(*shots_dir, encoded)
                          : Result<std::filesystem::path>(err("asset path is not allowed"));
    std::ifstream in;
    if (file) in.open(*file, std::ios::binary);
    if (!file || !in) {
      res.status = 403;
      res.mime_type = "text/plain";
      res.body = file ? "asset could not be read" : file.error();
      return res;
    }
    std::ostringstream body;
    body << in.rdbuf();
    res.mime_type = mime_for(file->string());
    res.body = body.str();
    return res;
  }
  auto served = serve_asset(assets, request.path, csp);
  if (!served) {
    res.status = 404;
    res.mime_type = "text/plain";
    res.body = served.error();
    return res;
  }
  res.status = served->status;
  res.mime_type = served->mime;
  res.headers = std::move(served->headers);
  res.body = std::move(served->body);
  return res;
}

Status on_ready(const core::AppHandle& app, const config::AppConfig& config, const Services& services) {
  if (services.shell) {
    for (const auto& record : config.windows) {
      if (services.shell->window(record.label)) continue;
      auto made = services.shell->create_window(configured_window_spec(record));
      if (!made) return err("error while running application: " + made.error());
    }
  }
  auto st = setup_app(app, services);
  if (!st) return err("Failed to setup app: " + st.error());
  return {};
}

}  // namespace qt::app
