#pragma once
// The host's message handling, apart from where its bytes come from.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/frames.h"

namespace qt::bridge {

// Where the host keeps "browser_tab" and "browser_tabs".
class HostStore {
 public:
  virtual ~HostStore() = default;
  // false when the value was not written.
  virtual bool put(const std::string& key, const std::string& value) = 0;
};

// Gives a store, or nothing when it cannot be opened (tried again later).
using StoreOpener = std::function<std::unique_ptr<HostStore>()>;

class HostSession {
 public:
  HostSession(StoreOpener open, std::function<std::int64_t()> now);

  // The reply's JSON text for one message body, or nothing when the message
  // gets no answer.
  std::optional<std::string> handle(std::string_view body);

  bool store_open() const { return store_ != nullptr; }
  void close_store() { store_.reset(); }

 private:
  bool put(const std::string& key, const std::string& value);

  StoreOpener open_;
  std::function<std::int64_t()> now_;
  std::unique_ptr<HostStore> store_;
};

// Reads frames until the input ends (0) or a length is out of bounds (1),
// handing each reply's JSON text to `reply`.
int run_host_loop(const ReadFn& read, const std::function<void(std::string_view)>& reply, HostSession& session);

// Frames one reply and writes it; a failed write is ignored.
void write_host_reply(int out_fd, std::string_view reply);

}  // namespace qt::bridge
