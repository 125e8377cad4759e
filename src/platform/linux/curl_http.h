#pragma once
#include <chrono>

#include "platform/http.h"

namespace qt::platform {

// libcurl, one easy handle per request. HTTP and HTTPS only, redirects not
// followed, TLS checked against the system's CA store, no User-Agent.
class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(std::chrono::milliseconds connect_timeout = std::chrono::seconds(15),
                          std::chrono::milliseconds total_timeout = std::chrono::seconds(30));

  Result<HttpResponse> post_form(const std::string& url, const std::string& form_body) override;
  Result<HttpResponse> get_bearer(const std::string& url, const std::string& token) override;

 private:
  std::chrono::milliseconds connect_timeout_, total_timeout_;
};

}  // namespace qt::platform
