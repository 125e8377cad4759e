#include "watch/sampler.h"

#include <charconv>
#include <limits>

#include "bridge/browsers.h"
#include "bridge/tab.h"
#include "watch/site.h"

namespace qt::watch {

namespace {

constexpr std::int64_t kDefaultIdleSeconds = 600;
constexpr std::int64_t kFreshTabSeconds = 30;
constexpr std::int64_t kMinBlockSeconds = 10;
constexpr std::int64_t kFlushSeconds = 300;
constexpr std::int64_t kRetentionEverySeconds = 86400;
constexpr std::int64_t kRetentionAgeSeconds = 2592000;

bool is(const std::optional<std::string>& value, const char* want) {
  return value && *value == want;
}

CurrentBlock current_of(const ActivityBlock& b) {
  return CurrentBlock{b.app_key, b.app, b.title, b.url, b.started_at};
}

}  // namespace

std::int64_t idle_threshold_seconds(const std::optional<std::string>& idle_minutes) {
  if (!idle_minutes || idle_minutes->empty()) return kDefaultIdleSeconds;
  // A signed 64-bit decimal: optional sign, then ASCII digits only.
  const std::string& text = *idle_minutes;
  std::size_t digits = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size()) return kDefaultIdleSeconds;
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return kDefaultIdleSeconds;
  if (text[0] == '-') return kDefaultIdleSeconds;  // 0 or below in any case
  std::int64_t minutes = 0;
  auto read = std::from_chars(text.data() + digits, text.data() + text.size(), minutes);
  if (read.ec != std::errc() || minutes <= 0) return kDefaultIdleSeconds;
  // Beyond what fits in seconds the person is simply never idle.
  if (minutes > std::numeric_limits<std::int64_t>::max() / 60)
    return std::numeric_limits<std::int64_t>::max();
  return minutes * 60;
}

Sampler::Sampler(Clock now) : now_(std::move(now)) {}

void Sampler::begin(const Deps& deps) {
  take_baseline(deps.services ? deps.services->input.get() : nullptr);
  block_.reset();
  current_key_.clear();
  current_name_.clear();
  last_retention_ = 0;
  if (deps.store) deps.store->put_current_app("", "");
}

void Sampler::take_baseline(platform::InputCounter* input) {
  baseline_.active = input && input->hook_active();
  if (baseline_.active) {
    baseline_.keys = input->key_count();
    baseline_.clicks = input->click_count();
  }
}

void Sampler::publish(CurrentBlockSlot& slot) {
  publish_current_block(slot, block_ ? std::optional(current_of(*block_)) : std::nullopt);
}

void Sampler::set_current_app(SamplerStore& store, const std::string& app_key,
                              const std::string& app) {
  if (app_key == current_key_ && app == current_name_) return;
  if (store.put_current_app(app_key, app)) {
    current_key_ = app_key;
    current_name_ = app;
  }
}

void Sampler::write_if_worth(SamplerStore& store) {
  if (block_ && (block_->stored() || block_->length() >= kMinBlockSeconds)) store.write_block(*block_);
}

void Sampler::retention(SamplerStore& store, std::int64_t now) {
  if (now - last_retention_ < kRetentionEverySeconds) return;
  store.purge_activity_before(now - kRetentionAgeSeconds);
  last_retention_ = now;
}

void Sampler::end_block(const Deps& deps, const std::string& app_key, const std::string& app,
                        std::int64_t now) {
  set_current_app(*deps.store, app_key, app);
  write_if_worth(*deps.store);
  block_.reset();
  publish(*deps.slot);
  // Input made while nothing is recorded belongs to no block, and old rows
  // still expire while recording is off or nobody is there.
  take_baseline(deps.services->input.get());
  retention(*deps.store, now);
}

void Sampler::tick(const Deps& deps) {
  if (!deps.store || !deps.slot || !deps.services) return;
  auto* input = deps.services->input.get();
  std::int64_t now = now_();
  if (now < 0) now = 0;

  auto reads = deps.store->read_tick();
  if (!reads) return;
  bool recording = is(reads->activity_enabled, "1");
  bool titles = is(reads->activity_detail, "titles");
  bool counting = is(reads->activity_input, "1");
  std::int64_t idle_threshold = idle_threshold_seconds(reads->idle_minutes);
  std::optional<bridge::Tab> tab;
  if (reads->browser_tab) tab = bridge::tab_from_json(*reads->browser_tab);

  if (input) {
    if (recording && counting)
      input->start();
    else
      input->stop();
  }

  if (!recording) return end_block(deps, "", "", now);

  if (auto* idle = deps.services->idle.get()) {
    if (auto ms = idle->idle_ms();
        ms && *ms / 1000 > static_cast<std::uint64_t>(idle_threshold))
      return end_block(deps, "", "", now);
  }

  std::optional<platform::ForegroundSample> sample;
  if (auto* probe = deps.services->probe.get()) sample = probe->foreground_app(titles);
  if (!sample) return end_block(deps, "", "", now);
  if (!titles) sample->title.clear();

  if (reads->blocked.count(sample->app_key)) return end_block(deps, sample->app_key, sample->app, now);

  set_current_app(*deps.store, sample->app_key, sample->app);

  bool active = input && input->hook_active();
  std::uint64_t key_now = 0, click_now = 0;
  std::int64_t keys = 0, clicks = 0;
  if (active) {
    key_now = input->key_count();
    click_now = input->click_count();
    if (counting && baseline_.active) {
      keys = static_cast<std::uint32_t>(key_now - baseline_.keys);
      clicks = static_cast<std::uint32_t>(click_now - baseline_.clicks);
    }
  }

  // A tab counts only for the browser in front, and only while fresh, or when
  // it was reported during the open block.
  std::optional<std::string> url;
  if (tab && bridge::app_key_matches_browser(sample->app_key, tab->app_key)) {
    std::int64_t age = now - tab->at;
    if (age >= 0 && (age < kFreshTabSeconds || (block_ && block_->started_at <= tab->at)))
      url = tab->url;
  }

  bool identity_changed = !(block_ && block_->app_key == sample->app_key &&
                            block_->app == sample->app && block_->title == sample->title);
  bool site_changed = block_ && url &&
                      (block_->stored() || block_->length() >= kMinBlockSeconds) &&
                      site_of_url(*url) != site_of_url(block_->url);
  bool new_block = !block_ || block_->app_key != sample->app_key || site_changed;

  if (new_block) {
    write_if_worth(*deps.store);
    ActivityBlock b;
    b.app_key = sample->app_key;
    b.app = sample->app;
    b.title = sample->title;
    b.url = url.value_or("");
    b.started_at = b.ended_at = b.flushed_at = now;
    b.keys = keys;
    b.clicks = clicks;
    block_ = std::move(b);
  } else {
    auto& b = *block_;
    b.ended_at = now;
    b.keys += keys;
    b.clicks += clicks;
    if (url) b.url = *url;
    if (identity_changed) {
      b.app_key = sample->app_key;
      b.app = sample->app;
      b.title = sample->title;
    }
    if (now - b.flushed_at >= kFlushSeconds || (!b.stored() && now - b.started_at >= kMinBlockSeconds))
      deps.store->write_block(b);
  }

  if (identity_changed && deps.events) {
    // The payload carries the block's own start, also when only the title changed.
    deps.events->emit("activity-block", current_block_to_json(current_of(*block_)));
  }

  retention(*deps.store, now);
  publish(*deps.slot);

  baseline_.active = active;
  if (active) {
    baseline_.keys = key_now;
    baseline_.clicks = click_now;
  }
}

}  // namespace qt::watch
