#include "watch/current_block.h"

namespace qt::watch {

nlohmann::ordered_json current_block_to_json(const CurrentBlock& block) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["appKey"] = block.appKey;
  j["app"] = block.app;
  j["title"] = block.title;
  j["url"] = block.url;
  j["startedAt"] = block.startedAt;
  return j;
}

void publish_current_block(CurrentBlockSlot& slot, const std::optional<CurrentBlock>& block) {
  std::lock_guard lock(slot.mu);
  slot.block = block;
}

std::optional<CurrentBlock> read_current_block(CurrentBlockSlot& slot) {
  std::lock_guard lock(slot.mu);
  return slot.block;
}

}  // namespace qt::watch
