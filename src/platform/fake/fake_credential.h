#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential.h"

namespace qt::platform {

// Secrets in memory. Each operation can be made to fail with a given text;
// `unavailable` makes entry() fail as if there were no store at all.
// `acted`, when set, runs after an operation took effect and before it
// returns ("read", "write", "remove"), outside the lock: a test can hold a
// call there to interleave another.
class FakeCredentialStore : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service,
                                                 const std::string& account) override {
    std::lock_guard lock(mu);
    if (!unavailable.empty()) return err(unavailable);
    return std::unique_ptr<CredentialEntry>(new Entry(*this, {service, account}));
  }

  std::optional<std::string> get(const std::string& service, const std::string& account) {
    std::lock_guard lock(mu);
    auto it = secrets.find({service, account});
    if (it == secrets.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& service, const std::string& account, std::string secret) {
    std::lock_guard lock(mu);
    secrets[{service, account}] = std::move(secret);
  }

  std::mutex mu;
  std::map<std::pair<std::string, std::string>, std::string> secrets;
  std::string unavailable, read_error, write_error, remove_error;
  int reads = 0, writes = 0, removes = 0;
  std::function<void(const std::string& op)> acted;

 private:
  class Entry : public CredentialEntry {
   public:
    Entry(FakeCredentialStore& store, std::pair<std::string, std::string> key)
        : store_(store), key_(std::move(key)) {}
    Result<std::string> read() override {
      auto r = [&]() -> Result<std::string> {
        std::lock_guard lock(store_.mu);
        ++store_.reads;
        if (!store_.read_error.empty()) return err(store_.read_error);
        auto it = store_.secrets.find(key_);
        if (it == store_.secrets.end()) return err(kNoCredentialText);
        return it->second;
      }();
      return after("read", std::move(r));
    }
    Status write(const std::string& secret) override {
      auto s = [&]() -> Status {
        std::lock_guard lock(store_.mu);
        ++store_.writes;
        if (!store_.write_error.empty()) return err(store_.write_error);
        if (auto size = check_secret_size(secret); !size) return size;
        store_.secrets[key_] = secret;
        return {};
      }();
      return after("write", std::move(s));
    }
    Status remove() override {
      auto s = [&]() -> Status {
        std::lock_guard lock(store_.mu);
        ++store_.removes;
        if (!store_.remove_error.empty()) return err(store_.remove_error);
        if (store_.secrets.erase(key_) == 0) return err(kNoCredentialText);
        return {};
      }();
      return after("remove", std::move(s));
    }

   private:
    template <typename R>
    R after(const char* op, R r) {
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard lock(store_.mu);
        hook = store_.acted;
      }
      if (hook) hook(op);
      return r;
    }
    FakeCredentialStore& store_;
    std::pair<std::string, std::string> key_;
  };
};

}  // namespace qt::platform
