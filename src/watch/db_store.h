#pragma once
#include "db/store.h"
#include "watch/sampler.h"

namespace qt::watch {

// The sampler's statements on the desktop process's store handle.
class DbSamplerStore final : public SamplerStore {
 public:
  explicit DbSamplerStore(db::Db& db) : db_(db) {}

  std::optional<TickReads> read_tick() override;
  bool put_current_app(const std::string& app_key, const std::string& app) override;
  bool write_block(ActivityBlock& block) override;
  void purge_activity_before(std::int64_t cutoff) override;

 private:
  db::Db& db_;
};

// Stores the block by insert or update; the caller holds the lock. Failures
// are dropped; `flushed_at` advances either way.
void write_activity_block(db::Connection& conn, ActivityBlock& block);

}  // namespace qt::watch
