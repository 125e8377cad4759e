// The command channel: page messages become invocations of the shell's
// router, and events reach the pages as script run in their views.
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/json_nesting.h"
#include "platform/linux/gtk_bridge_js.h"
#include "platform/linux/gtk_shell_private.h"
#include "platform/shell_router.h"

namespace qt::platform::gtk {

namespace {

void fill_in(std::string& script, const std::string& placeholder, const std::string& value) {
  script.replace(script.find(placeholder), placeholder.size(), value);
}

// Equal texts, in a time that does not tell how much of them matched.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string new_window_secret() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no randomness: no window can be trusted
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

void add_channel(WebKitUserContentManager* ucm, const WindowSpec& spec, const std::string& secret) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "__quorvia", nullptr);
  std::string script = kBridgeScript;
  fill_in(script, "__LABEL__", json_js(spec.label));
  fill_in(script, "__SECRET__", json_js(secret));
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
}

// `data` is the GtkWin.
struct Channel {
  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    GtkShell* shell = w->shell_;
    InvokeRequest req;
    req.window = w->spec_.label;
    req.origin = origin_of(w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr);
    std::string text;
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    // Deeper text is not parsed: reading and writing it back would recurse
    // once per level.
    bool too_deep = !json_nesting_within(text);
    auto msg = too_deep ? nlohmann::json() : nlohmann::json::parse(text, nullptr, false);
    if (msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) req.name = msg["cmd"];
    bool from_bridge = msg.is_object() && msg.contains("secret") && msg["secret"].is_string() &&
                       same_secret(msg["secret"].get<std::string>(), w->secret_);
    if (msg.is_object() && msg.contains("bytes") && msg["bytes"].is_string()) {
      req.raw = true;
      gsize len = 0;
      guchar* bytes = g_base64_decode(msg["bytes"].get<std::string>().c_str(), &len);
      req.body.assign(reinterpret_cast<char*>(bytes), len);
      g_free(bytes);
    } else if (msg.is_object() && msg.contains("args")) {
      req.args = msg["args"];
    }

    webkit_script_message_reply_ref(reply);
    JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    std::string name = req.name;
    Responder responder(req.name, [reply, ctx, name](bool ok, std::string json) {
      if (ok && !nlohmann::json::accept(json)) {
        ok = false;
        json = json_js("command " + name + " gave an answer that is not JSON");
      }
      auto deliver = [reply, ctx, ok, json] {
        std::string out = (ok ? "1" : "0") + json;
        JSCValue* v = jsc_value_new_string(ctx, out.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(ctx);
      };
      if (on_main()) deliver();
      else post(deliver);
    });
    if (too_deep) {
      responder.reject("invalid command message: nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
      return TRUE;
    }
    // Another frame of the page, whatever its origin, is not the page.
    if (!from_bridge) {
      responder.reject("Command " + req.name + " not allowed by ACL");
      return TRUE;
    }
    if (req.name.empty()) {
      responder.reject("invalid command message");
      return TRUE;
    }
    if (w->automation_) {
      // WebDriver's windows stand in for any screen, so they get the shell's
      // own commands whatever the grant names.
      ShellOptions opts = shell->options_;
      opts.grant.reset();
      route_invoke(*shell, opts, &shell->opener_, shell->invoke_, req, std::move(responder));
      return TRUE;
    }
    route_invoke(*shell, shell->options_, &shell->opener_, shell->invoke_, req, std::move(responder));
    return TRUE;
  }
};

void connect_channel(GtkWin* w) {
  g_signal_connect(webkit_web_view_get_user_content_manager(w->view_), "script-message-with-reply-received::__quorvia",
                   G_CALLBACK(Channel::message), w);
}

void GtkShell::send(const std::string& target, const std::string& event, const nlohmann::ordered_json& payload) {
  std::vector<EventHandler> native;
  {
    std::lock_guard lock(listen_mu_);
    for (const auto& [id, l] : listeners_)
      if (l.first == event) native.push_back(l.second);
  }
  std::string script = "window.__quorvia&&window.__quorvia.__dispatch(" + json_js(event) + "," + json_js(payload) + ")";
  auto to_pages = [this, target, script, native, payload] {
    for (const auto& [label, w] : windows_) {
      if (!target.empty() && label != target) continue;
      if (!w->automation_ && !page_may_listen(options_, label)) continue;
      if (w->alive() && w->own_page())
        webkit_web_view_evaluate_javascript(w->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    for (const auto& h : native) h(payload);
  };
  if (on_main()) to_pages();
  else post_live(to_pages);
}

}  // namespace qt::platform::gtk
