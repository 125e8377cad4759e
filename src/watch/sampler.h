#pragma once
// The activity sampler as a state machine: one call of `tick` is one sample.
// Clock, store, platform services, events and the slot are handed in, so it
// runs tick by tick without a thread or sleeps.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/activity.h"
#include "platform/events.h"
#include "watch/current_block.h"

namespace qt::watch {

// The open block; only in the sampler's memory until written.
struct ActivityBlock {
  std::string app_key;
  std::string app;
  std::string title;
  std::string url;
  std::int64_t id = 0;  // row id; 0 while not stored
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::int64_t flushed_at = 0;
  std::int64_t keys = 0;
  std::int64_t clicks = 0;

  bool stored() const { return id != 0; }
  std::int64_t length() const { return ended_at - started_at; }
};

// What one tick reads under one hold of the store lock.
struct TickReads {
  std::optional<std::string> activity_enabled;
  std::optional<std::string> activity_detail;
  std::optional<std::string> activity_input;
  std::optional<std::string> idle_minutes;
  std::set<std::string> blocked;  // empty when the read failed
  std::optional<std::string> browser_tab;
};

// The sampler's way to the store. Every call takes the store lock for its own
// statements only; a broken lock makes it do nothing (and answer so).
class SamplerStore {
 public:
  virtual ~SamplerStore() = default;
  // Nothing when the lock is broken.
  virtual std::optional<TickReads> read_tick() = 0;
  // Both current-application keys; false when either write failed or the lock is broken.
  virtual bool put_current_app(const std::string& app_key, const std::string& app) = 0;
  // Inserts (id 0) or updates the block; the new id lands in `block`.
  // `flushed_at` := `ended_at` once the write was attempted. False: lock broken.
  virtual bool write_block(ActivityBlock& block) = 0;
  // Deletes activity that ended before `cutoff`; failures are ignored.
  virtual void purge_activity_before(std::int64_t cutoff) = 0;
};

// Idle threshold in seconds from the "idle_minutes" setting's text.
std::int64_t idle_threshold_seconds(const std::optional<std::string>& idle_minutes);

class Sampler {
 public:
  using Clock = std::function<std::int64_t()>;
  explicit Sampler(Clock now);

  struct Deps {
    SamplerStore* store = nullptr;
    CurrentBlockSlot* slot = nullptr;
    platform::ActivityServices* services = nullptr;
    platform::Events* events = nullptr;  // optional
  };

  // Before the first tick: the count baseline and the current-application reset.
  void begin(const Deps& deps);
  // One sample (everything but the pause before it).
  void tick(const Deps& deps);

  const std::optional<ActivityBlock>& open_block() const { return block_; }

 private:
  struct Baseline {
    bool active = false;
    std::uint64_t keys = 0;
    std::uint64_t clicks = 0;
  };
  void end_block(const Deps& deps, const std::string& app_key, const std::string& app,
                 std::int64_t now);
  void set_current_app(SamplerStore& store, const std::string& app_key, const std::string& app);
  void write_if_worth(SamplerStore& store);
  void retention(SamplerStore& store, std::int64_t now);
  void take_baseline(platform::InputCounter* input);
  void publish(CurrentBlockSlot& slot);

  Clock now_;
  std::optional<ActivityBlock> block_;
  std::string current_key_, current_name_;
  Baseline baseline_;
  std::int64_t last_retention_ = 0;
};

}  // namespace qt::watch
