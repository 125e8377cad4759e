#include "platform/shell.h"

#include <mutex>

namespace qt::platform {

struct Responder::State {
  std::string name;
  Reply reply;
  std::mutex mu;
  bool done = false;

  void finish(bool ok, std::string text) {
    Reply r;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      r = std::move(reply);
    }
    if (r) r(ok, std::move(text));
  }
  ~State() {
    // A handler that dropped the call must not leave the page's promise hanging.
    finish(false, nlohmann::json("command " + name + " got no answer").dump());
  }
};

Responder::Responder(std::string name, Reply reply) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->reply = std::move(reply);
}

void Responder::answer(std::string json_text) const {
  if (state_) state_->finish(true, std::move(json_text));
}

void Responder::reject(const nlohmann::json& value) const {
  if (state_) state_->finish(false, value.dump());
}

bool Responder::answered() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->done;
}

}  // namespace qt::platform
