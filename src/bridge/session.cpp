#include "bridge/session.h"

#include <nlohmann/json.hpp>

#include "bridge/browsers.h"
#include "platform/json_nesting.h"

namespace qt::bridge {
namespace {

using json = nlohmann::json;

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string string_member(const json& msg, const char* name) {
  auto it = msg.find(name);
  return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string app_key_of(const json& msg) {
  auto it = msg.find("browser");
  if (it == msg.end() || !it->is_string()) return "";
  const Browser* row = find_browser(it->get_ref<const std::string&>());
  return row ? std::string(row->linux_app_key) : "";
}

std::string ok_reply(bool ok) { return ok ? R"({"ok":true})" : R"({"ok":false})"; }

}  // namespace

HostSession::HostSession(StoreOpener open, std::function<std::int64_t()> now)
    : open_(std::move(open)), now_(std::move(now)) {}

bool HostSession::put(const std::string& key, const std::string& value) { return store_->put(key, value); }

std::optional<std::string> HostSession::handle(std::string_view body) {
  // Deeper messages are dropped like text that is not JSON.
  if (!platform::json_nesting_within(body)) return std::nullopt;
  json msg = json::parse(body.begin(), body.end(), nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return std::nullopt;
  auto type = msg.find("type");
  if (type == msg.end() || !type->is_string()) return std::nullopt;
  const auto& kind = type->get_ref<const std::string&>();

  if (kind == "ping") return R"({"app":"quorvia-time","ok":true})";
  if (kind != "tab" && kind != "tabs") return std::nullopt;

  if (!store_) store_ = open_ ? open_() : nullptr;
  if (!store_) return ok_reply(false);

  // json keeps members in key order, which is how the values are stored.
  json value = {{"app_key", app_key_of(msg)}, {"at", std::max<std::int64_t>(0, now_())}};
  if (kind == "tab") {
    value["title"] = string_member(msg, "title");
    value["url"] = string_member(msg, "url");
    return ok_reply(put("browser_tab", compact(value)));
  }
  auto tabs = msg.find("tabs");
  value["tabs"] = tabs != msg.end() && tabs->is_array() ? std::move(*tabs) : json::array();
  return ok_reply(put("browser_tabs", compact(value)));
}

int run_host_loop(const ReadFn& read, const std::function<void(std::string_view)>& reply, HostSession& session) {
  std::string body;
  for (;;) {
    const FrameStatus status = read_frame(read, body);
    if (status != FrameStatus::frame) {
      session.close_store();
      return status == FrameStatus::bad_length ? 1 : 0;
    }
    if (auto answer = session.handle(body)) reply(*answer);
  }
}

void write_host_reply(int out_fd, std::string_view reply) { (void)write_all(out_fd, frame(reply)); }

}  // namespace qt::bridge
