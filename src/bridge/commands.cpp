#include "bridge/commands.h"

#include <limits>

#include "bridge/browsers.h"
#include "db/store.h"

namespace qt::bridge {
namespace {

using ojson = nlohmann::ordered_json;

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

// The stored text of a meta key parsed as JSON; discarded when absent or unreadable.
Result<ojson> read_meta_json(db::Db& db, std::string_view key) {
  auto guard = db.lock();
  if (!guard) return err(guard.error());
  auto text = db::meta_get(guard->conn(), key);
  if (!text) return err(text.error());
  if (!*text) return ojson(ojson::value_t::discarded);
  return ojson::parse(**text, nullptr, false);
}

}  // namespace

std::vector<db::BrowserInfo> bridge_browsers(const Env& env) {
  std::vector<db::BrowserInfo> list;
  for (const auto& row : browsers())
    if (browser_is_listed(row, env)) list.push_back(browser_info(row, env));
  return list;
}

Status bridge_connect(const std::string& browser) { return bridge_connect(browser, Env::from_process()); }

Status bridge_disconnect(const std::string& browser) { return bridge_disconnect(browser, Env::from_process()); }

Status bridge_open_install(platform::Opener& opener, const std::string& browser, const Env& env) {
  const Browser* row = find_browser(browser);
  if (!row) return err("Unknown browser.");
  const std::string page(row->install_url);
  if (auto exe = find_browser_exe(*row, env)) {
    // A failed start falls back to the default handler.
    if (opener.spawn({*exe, page})) return {};
  }
  if (auto st = opener.open(page); !st) return err("Could not open your browser: " + st.error());
  return {};
}

Result<ojson> bridge_last_tab(db::Db& db) {
  auto value = read_meta_json(db, "browser_tab");
  if (!value) return value;
  if (value->is_discarded()) return ojson(nullptr);
  return value;
}

Result<ojson> bridge_open_tabs(db::Db& db, const Env& env) {
  auto value = read_meta_json(db, "browser_tabs");
  if (!value) return value;
  if (!value->is_object()) return ojson::array();

  const std::int64_t now = env.now ? env.now() : unix_now();
  std::int64_t at = 0;
  if (auto it = value->find("at"); it != value->end()) {
    if (it->is_number_integer() && !it->is_number_unsigned())
      at = it->get<std::int64_t>();
    else if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
      at = static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  if (saturating_sub(now, at) > kOpenTabsFreshSeconds) return ojson::array();
  auto tabs = value->find("tabs");
  if (tabs == value->end() || !tabs->is_array()) return ojson::array();
  return std::move(*tabs);
}

}  // namespace qt::bridge
