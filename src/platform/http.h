#pragma once
// A minimal HTTP client for the sign-in requests. Every call is a request of
// its own: nothing is pooled, redirects are not followed.
#include <string>

#include "platform/result.h"

namespace qt::platform {

struct HttpResponse {
  int status = 0;
  std::string content_type;  // the answer's Content-Type header, empty when absent
  std::string body;          // raw bytes
  // Set when the status came but the body could not be read whole (the
  // connection broke, the time ran out); `body` is then empty.
  std::string body_error;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs `form_body` (already application/x-www-form-urlencoded).
  // Error: the client's text when the request cannot be sent or answered.
  virtual Result<HttpResponse> post_form(const std::string& url, const std::string& form_body) = 0;
  // GET with "Authorization: Bearer <token>".
  virtual Result<HttpResponse> get_bearer(const std::string& url, const std::string& token) = 0;
};

}  // namespace qt::platform
