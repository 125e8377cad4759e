#include "platform/linux/curl_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qt::platform {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

CurlHttpClient::CurlHttpClient(std::chrono::milliseconds connect_timeout,
                               std::chrono::milliseconds total_timeout)
    : connect_timeout_(connect_timeout), total_timeout_(total_timeout) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

Result<HttpResponse> perform(const std::string& url, const std::string* form_body,
                             const std::string* bearer, long connect_ms, long total_ms) {
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return err("Could not start an HTTP request.");
  CURL* c = curl.get();
  char detail[CURL_ERROR_SIZE] = {0};
  HttpResponse response;

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& h) {
    headers.reset(curl_slist_append(headers.release(), h.c_str()));
  };
  // curl adds "Accept: */*" on its own; the service needs no such header.
  add_header("Accept:");
  if (form_body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, form_body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_body->size()));
    add_header("Content-Type: application/x-www-form-urlencoded");
    add_header("Expect:");
  }
  if (bearer) add_header("Authorization: Bearer " + *bearer);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (detail[0]) text += std::string(": ") + detail;
    if (status == 0) return err(text);
    // The answer's head arrived: its status still counts.
    response.body.clear();
    response.body_error = text;
  }
  response.status = static_cast<int>(status);
  char* type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.content_type = type;
  return response;
}

}  // namespace

Result<HttpResponse> CurlHttpClient::post_form(const std::string& url, const std::string& form_body) {
  return perform(url, &form_body, nullptr, static_cast<long>(connect_timeout_.count()),
                 static_cast<long>(total_timeout_.count()));
}

Result<HttpResponse> CurlHttpClient::get_bearer(const std::string& url, const std::string& token) {
  return perform(url, nullptr, &token, static_cast<long>(connect_timeout_.count()),
                 static_cast<long>(total_timeout_.count()));
}

}  // namespace qt::platform
