#include "platform/linux/minisign.h"

#include <sodium.h>

#include <optional>
#include <vector>

namespace qt::platform {
namespace {

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct PublicKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32 bytes
};

std::optional<PublicKey> read_public_key(const std::string& file_b64) {
  auto file = base64_decode(file_b64);
  if (!file) return std::nullopt;
  for (const auto& line : lines_of(*file)) {
    if (starts_with(line, "untrusted comment:")) continue;
    auto bin = base64_decode(line);
    if (!bin || bin->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || bin->compare(0, 2, "Ed") != 0)
      return std::nullopt;
    return PublicKey{bin->substr(2, 8), bin->substr(10)};
  }
  return std::nullopt;
}

bool verify(const std::string& sig, const unsigned char* msg, size_t len, const std::string& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()), msg, len,
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

}  // namespace

Status minisign_verify(std::string_view message, const std::string& signature_file_b64,
                       const std::string& pubkey_file_b64) {
  if (sodium_init() < 0) return err("The signature check could not start.");
  if (pubkey_file_b64.empty()) return err("No public key is configured for updates.");
  auto key = read_public_key(pubkey_file_b64);
  if (!key) return err("The updater's public key could not be read.");

  auto file = base64_decode(signature_file_b64);
  if (!file) return err("The update's signature could not be read.");
  auto lines = lines_of(*file);
  const std::string trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || !starts_with(lines[0], "untrusted comment:") || !starts_with(lines[2], trusted_prefix.c_str()))
    return err("The update's signature could not be read.");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return err("The update's signature could not be read.");
  std::string alg = sig->substr(0, 2), key_id = sig->substr(2, 8), signature = sig->substr(10);
  if (alg != "Ed" && alg != "ED") return err("The update's signature could not be read.");
  if (key_id != key->key_id) return err("The update was signed with another key.");

  bool good;
  if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    good = verify(signature, hash, sizeof hash, key->key);
  } else {
    good = verify(signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key->key);
  }
  if (!good) return err("The update's signature does not match the package.");
  std::string trusted = signature + lines[2].substr(trusted_prefix.size());
  if (!verify(*global, reinterpret_cast<const unsigned char*>(trusted.data()), trusted.size(), key->key))
    return err("The update's signature does not match its trusted comment.");
  return {};
}

}  // namespace qt::platform
