#include "platform/credential.h"

namespace qt::platform {

Status check_secret_size(const std::string& secret) {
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
