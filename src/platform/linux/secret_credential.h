#pragma once
#include <chrono>

#include "platform/credential.h"

namespace qt::platform {

// The desktop's Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret. Items carry the attributes "service" and "account" and live in
// the default collection. There is no fallback: without a Secret Service on
// the session bus, entry() fails.
//
// Every call to the Secret Service has a time limit: a keyring that hangs, or
// whose unlock prompt stays up, fails the call (an unlock prompt is dismissed)
// instead of holding the caller. A keyring still locked when the time is up
// fails with kLockedCredentialText.
class SecretCredentialStore : public CredentialStore {
 public:
  explicit SecretCredentialStore(std::chrono::milliseconds limit = std::chrono::seconds(20)) : limit_(limit) {}
  Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service,
                                                 const std::string& account) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace qt::platform
