// The program's URI schemes: each request goes to the scheme handler with
// the window that made it, and its answer goes back as the response.
#include "platform/linux/gtk_shell_private.h"

namespace qt::platform::gtk {

void GtkShell::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  SchemeRequest req;
  req.scheme = webkit_uri_scheme_request_get_scheme(request);
  req.uri = webkit_uri_scheme_request_get_uri(request);
  std::string rest = req.uri;
  if (auto p = rest.find("://"); p != std::string::npos) {
    auto slash = rest.find('/', p + 3);
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  if (auto h = rest.find('#'); h != std::string::npos) rest.resize(h);
  if (auto q = rest.find('?'); q != std::string::npos) {
    req.query = rest.substr(q + 1);
    rest.resize(q);
  }
  req.path = rest.empty() ? "/" : rest;
  if (WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request))
    for (const auto& [label, w] : shell->windows_)
      if (w->view_ == v) req.window = label;

  SchemeResponse res = shell->scheme_ ? shell->scheme_(req) : SchemeResponse{404, "text/plain", {}, "not found"};
  GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(res.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, res.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : res.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace qt::platform::gtk
