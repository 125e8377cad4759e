#include "auth/noted_credentials.h"

#include <utility>

#include "auth/sign_in.h"

namespace qt::auth {
namespace {

class NotedEntry : public platform::CredentialEntry {
 public:
  NotedEntry(std::unique_ptr<platform::CredentialEntry> inner, const std::function<void(bool)>& noted)
      : inner_(std::move(inner)), noted_(noted) {}

  Result<std::string> read() override {
    auto r = inner_->read();
    if (r) noted_(true);
    else if (r.error() == platform::kNoCredentialText) noted_(false);
    return r;
  }
  Status write(const std::string& secret) override {
    auto s = inner_->write(secret);
    if (s) noted_(true);
    return s;
  }
  Status remove() override {
    auto s = inner_->remove();
    if (s || s.error() == platform::kNoCredentialText) noted_(false);
    return s;
  }

 private:
  std::unique_ptr<platform::CredentialEntry> inner_;
  std::function<void(bool)> noted_;
};

}  // namespace

NotedCredentialStore::NotedCredentialStore(std::shared_ptr<platform::CredentialStore> inner,
                                           std::function<void(bool)> noted)
    : inner_(std::move(inner)), noted_(std::move(noted)) {}

Result<std::unique_ptr<platform::CredentialEntry>> NotedCredentialStore::entry(const std::string& service,
                                                                               const std::string& account) {
  auto e = inner_->entry(service, account);
  if (!e || !noted_ || service != kCredentialService || account != kCredentialAccount) return e;
  return std::unique_ptr<platform::CredentialEntry>(new NotedEntry(std::move(*e), noted_));
}

}  // namespace qt::auth
