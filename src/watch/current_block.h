#pragma once
// The block now in front, as the sampler publishes it for "activity_current".
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qt::watch {

struct CurrentBlock {
  std::string appKey;
  std::string app;
  std::string title;
  std::string url;
  std::int64_t startedAt = 0;

  bool operator==(const CurrentBlock&) const = default;
};

// Keys in the order appKey, app, title, url, startedAt (the event payload).
nlohmann::ordered_json current_block_to_json(const CurrentBlock& block);

// Managed state: the sampler replaces the content on every tick that reads
// the settings; the command copies it out. The mutex is held only to copy.
struct CurrentBlockSlot {
  std::mutex mu;
  std::optional<CurrentBlock> block;
};

void publish_current_block(CurrentBlockSlot& slot, const std::optional<CurrentBlock>& block);
std::optional<CurrentBlock> read_current_block(CurrentBlockSlot& slot);

}  // namespace qt::watch
