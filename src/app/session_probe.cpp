#include "app/session_probe.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace qt::app {

struct SessionProbe::State {
  Ask ask;
  Runner start, post;
  mutable std::mutex mu;
  std::optional<bool> known;
  bool asked = false;    // an ask was requested once
  bool running = false;  // an ask is under way
  bool again = false;    // and another was asked for meanwhile
  uint64_t notes = 0;    // bumped by every note
  std::vector<Task> waiters;
  std::function<void(bool)> changed;

  // Takes `answer`; answers the tasks to post, the lock held by the caller.
  std::vector<Task> learn(bool answer, bool from_ask) {
    std::vector<Task> out;
    bool before = known.value_or(false);
    if (!known) out = std::exchange(waiters, {});
    known = answer;
    if (from_ask && before != answer && changed) out.push_back([changed = changed, answer] { changed(answer); });
    return out;
  }
  void post_all(std::vector<Task> tasks) {
    for (auto& t : tasks) post(std::move(t));
  }
};

SessionProbe::SessionProbe(Ask ask, Runner start, Runner post) : s_(std::make_shared<State>()) {
  s_->ask = std::move(ask);
  s_->start = std::move(start);
  s_->post = std::move(post);
}

std::optional<bool> SessionProbe::known() const {
  std::lock_guard lock(s_->mu);
  return s_->known;
}

void SessionProbe::ask() {
  uint64_t notes;
  {
    std::lock_guard lock(s_->mu);
    s_->asked = true;
    if (s_->running) {
      s_->again = true;
      return;
    }
    s_->running = true;
    notes = s_->notes;
  }
  try {
    s_->start([s = s_, notes] { run(s, notes); });
  } catch (const std::exception&) {
    // No thread to be had: no answer this time; the next request tries again.
    std::lock_guard lock(s_->mu);
    s_->running = s_->again = false;
  }
}

void SessionProbe::ask_first() {
  {
    std::lock_guard lock(s_->mu);
    if (s_->asked) return;
  }
  ask();
}

// `notes`: the count of notes when the ask was requested; a note made since
// is newer than the answer.
void SessionProbe::run(const std::shared_ptr<State>& s, uint64_t notes) {
  for (;;) {
    std::optional<bool> answer = s->ask ? s->ask() : std::optional<bool>(false);
    std::vector<Task> tasks;
    bool again;
    {
      std::lock_guard lock(s->mu);
      if (!answer && !s->known) answer = false;
      if (answer && s->notes == notes) tasks = s->learn(*answer, true);
      again = std::exchange(s->again, false);
      if (again) notes = s->notes;
      else s->running = false;
    }
    s->post_all(std::move(tasks));
    if (!again) return;
  }
}

void SessionProbe::note(bool stored) {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(s_->mu);
    ++s_->notes;
    tasks = s_->learn(stored, false);
  }
  s_->post_all(std::move(tasks));
}

void SessionProbe::when_known(Task then) {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->known) {
      s_->waiters.push_back(std::move(then));
      return;
    }
  }
  s_->post(std::move(then));
}

void SessionProbe::on_change(std::function<void(bool)> changed) {
  std::lock_guard lock(s_->mu);
  s_->changed = std::move(changed);
}

}  // namespace qt::app
