// libFuzzer target: the input is both a byte stream for the host loop and a
// stored "browser_tab" text for tab_from_json.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/session.h"
#include "bridge/tab.h"

namespace {

struct MemoryStore : qt::bridge::HostStore {
  bool put(const std::string& key, const std::string& value) override {
    // What the host stores must read back as a Tab.
    if (key == "browser_tab" && !qt::bridge::tab_from_json(value)) std::abort();
    return true;
  }
};

void check_tab(std::string_view text) {
  auto tab = qt::bridge::tab_from_json(text);
  if (!tab) return;
  // A readable text is one JSON object whose members agree with the Tab.
  auto dom = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (dom.is_discarded() || !dom.is_object()) std::abort();
  auto url = dom.find("url");
  if (url != dom.end() && (!url->is_string() || *url != tab->url)) std::abort();
  auto key = dom.find("app_key");
  if (key != dom.end() && (!key->is_string() || *key != tab->app_key)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_tab(bytes);

  std::size_t pos = 0;
  qt::bridge::ReadFn read = [&](char* buf, std::size_t want) -> long {
    const std::size_t n = std::min(want, size - pos);
    std::memcpy(buf, data + pos, n);
    pos += n;
    return static_cast<long>(n);
  };
  qt::bridge::HostSession session([] { return std::make_unique<MemoryStore>(); }, [] { return std::int64_t{1}; });
  std::size_t written = 0;
  const int code = qt::bridge::run_host_loop(read, [&](std::string_view out) { written += qt::bridge::frame(out).size(); }, session);
  if (code != 0 && code != 1) std::abort();
  return 0;
}
