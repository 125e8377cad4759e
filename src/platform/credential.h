#pragma once
// The desktop's credential store: one secret per (service, account) entry.
#include <memory>
#include <string>

#include "platform/result.h"

namespace qt::platform {

// The error text of CredentialEntry::read when the entry holds no secret.
inline constexpr const char* kNoCredentialText = "No matching entry found in the credential store.";

// The error text of an operation that found the keyring locked and was not
// unlocked within the store's time limit.
inline constexpr const char* kLockedCredentialText = "The keyring is locked. Unlock it and try again.";

// Largest secret an entry takes, in UTF-16 code units (what the Windows
// credential store allows); both backends refuse longer ones the same way.
inline constexpr size_t kMaxSecretUtf16Units = 1280;

class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // Error: kNoCredentialText when there is none, else the store's text.
  virtual Result<std::string> read() = 0;
  // Replaces any earlier secret. Error: the store's text.
  virtual Status write(const std::string& secret) = 0;
  // Error: kNoCredentialText when there was none, else the store's text.
  virtual Status remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // A handle on one entry; fails with the store's text when the store cannot
  // be reached at all.
  virtual Result<std::unique_ptr<CredentialEntry>> entry(const std::string& service,
                                                         const std::string& account) = 0;
};

// Checks a secret against kMaxSecretUtf16Units (invalid UTF-8 is refused too).
inline Status check_secret_size(const std::string& secret) {
  size_t units = 0;
  for (size_t i = 0; i < secret.size();) {
    unsigned char c = static_cast<unsigned char>(secret[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > secret.size()) return err("The secret is not valid UTF-8.");
    units += len == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
    i += len;
  }
  if (units > kMaxSecretUtf16Units) {
    return err("The secret is longer than " + std::to_string(kMaxSecretUtf16Units) +
               " UTF-16 code units.");
  }
  return {};
}

}  // namespace qt::platform
