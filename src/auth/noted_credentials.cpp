#include "auth/noted_credentials.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "auth/sign_in.h"

namespace qt::auth {

// Numbers the calls as they are made; a note goes out only when no later
// call has been noted already. Notes go out under the lock, so they reach
// the witness in the same order.
struct NotedCredentialStore::Order {
  std::function<void(bool)> noted;
  std::mutex mu;
  uint64_t taken = 0, noted_upto = 0;

  uint64_t take() {
    std::lock_guard lock(mu);
    return ++taken;
  }
  void note(uint64_t call, bool stored) {
    std::lock_guard lock(mu);
    if (call < noted_upto) return;
    noted_upto = call;
    noted(stored);
  }
};

namespace {

class NotedEntry : public platform::CredentialEntry {
 public:
  using Order = NotedCredentialStore::Order;
  NotedEntry(std::unique_ptr<platform::CredentialEntry> inner, std::shared_ptr<Order> order)
      : inner_(std::move(inner)), order_(std::move(order)) {}

  Result<std::string> read() override {
    uint64_t call = order_->take();
    auto r = inner_->read();
    if (r) order_->note(call, true);
    else if (r.error() == platform::kNoCredentialText) order_->note(call, false);
    return r;
  }
  Status write(const std::string& secret) override {
    uint64_t call = order_->take();
    auto s = inner_->write(secret);
    if (s) order_->note(call, true);
    return s;
  }
  Status remove() override {
    uint64_t call = order_->take();
    auto s = inner_->remove();
    if (s || s.error() == platform::kNoCredentialText) order_->note(call, false);
    return s;
  }

 private:
  std::unique_ptr<platform::CredentialEntry> inner_;
  std::shared_ptr<Order> order_;
};

}  // namespace

NotedCredentialStore::NotedCredentialStore(std::shared_ptr<platform::CredentialStore> inner,
                                           std::function<void(bool)> noted)
    : inner_(std::move(inner)) {
  if (noted) {
    order_ = std::make_shared<Order>();
    order_->noted = std::move(noted);
  }
}

Result<std::unique_ptr<platform::CredentialEntry>> NotedCredentialStore::entry(const std::string& service,
                                                                               const std::string& account) {
  auto e = inner_->entry(service, account);
  if (!e || !order_ || service != kCredentialService || account != kCredentialAccount) return e;
  return std::unique_ptr<platform::CredentialEntry>(new NotedEntry(std::move(*e), order_));
}

}  // namespace qt::auth
