#pragma once
// minisign signatures (Ed25519; "ED" signs the BLAKE2b-512 hash of the file,
// "Ed" the file itself) checked with libsodium.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qt::platform {

// Checks `message` against a signature file and a public-key file, each
// given as the Base64 text of the whole file. Both the signature and the
// trusted comment's global signature must verify under the key, and the
// signature's key id must be the key's.
Status minisign_verify(std::string_view message, const std::string& signature_file_b64,
                       const std::string& pubkey_file_b64);

}  // namespace qt::platform
