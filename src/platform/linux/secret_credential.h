#pragma once
#include "platform/credential.h"

namespace qt::platform {

// The desktop's Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret. Items carry the attributes "service" and "account" and live in
// the default collection. There is no fallback: without a Secret Service on
// the session bus, entry() fails.
class SecretCredentialStore : public CredentialStore {
 public:
  Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service,
                                                 const std::string& account) override;
};

}  // namespace qt::platform
