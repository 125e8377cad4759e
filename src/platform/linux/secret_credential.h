#pragma once
#include <chrono>
#include <memory>

#include "platform/credential.h"

namespace qt::platform {

// How long one operation on the Secret Service may take, an unlock included.
inline constexpr std::chrono::milliseconds kSecretServiceLimit = std::chrono::seconds(20);

// The desktop's Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret. Items carry the attributes "service" and "account" and live in
// the default collection. There is no fallback: without a Secret Service on
// the session bus, entry() fails.
//
// Each operation answers within the store's limit, whatever the keyring does:
// one that hangs fails with "did not answer in time", one still locked when the
// time is up with kLockedCredentialText. A locked keyring is asked to unlock
// (its prompt), one prompt at a time; the prompt is left to the person, never
// dismissed from here, and a later operation finds the keyring open once they
// answer it, or once it was unlocked some other way.
//
// One item per service and account: a write leaves only the item it wrote,
// whichever tool wrote the others; a read of several takes the newest.
class SecretCredentialStore : public CredentialStore {
 public:
  explicit SecretCredentialStore(std::chrono::milliseconds limit = kSecretServiceLimit);
  Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service,
                                                 const std::string& account) override;

  struct UnlockPrompt;

 private:
  std::chrono::milliseconds limit_;
  std::shared_ptr<UnlockPrompt> prompt_;
};

}  // namespace qt::platform
