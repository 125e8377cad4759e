#pragma once
// For the updater tests: a minisign key pair made with libsodium, and the
// fake service serving HTTPS with a certificate made for this run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/testing/fake_service_process.h"
#include "platform/testing/read_file.h"
#include "platform/testing/temp_dir.h"

namespace qt::testing {

inline std::string b64(const std::string& bin) {
  std::string out(sodium_base64_ENCODED_LEN(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A minisign key pair; files are handed over as the Base64 of their text.
struct MinisignKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string id;

  MinisignKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    crypto_sign_keypair(pk, sk);
    id.resize(8);
    randombytes_buf(id.data(), id.size());
  }
  std::string pubkey_file() const {
    std::string key = "Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: minisign public key\n" + b64(key) + "\n");
  }
  std::string sign_raw(const std::string& msg) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk);
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
  }
  // The signature file of `message`: "ED" (hashed) unless `legacy`.
  std::string signature_file(const std::string& message, bool legacy = false,
                             const std::string& trusted = "timestamp:1 file:pkg") const {
    std::string signed_part = message;
    if (!legacy) {
      unsigned char h[crypto_generichash_BYTES_MAX];
      crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
      signed_part.assign(reinterpret_cast<const char*>(h), sizeof h);
    }
    std::string sig = sign_raw(signed_part);
    std::string global = sign_raw(sig + trusted);
    return b64("untrusted comment: signature from minisign secret key\n" + b64((legacy ? "Ed" : "ED") + id + sig) +
               "\ntrusted comment: " + trusted + "\n" + b64(global) + "\n");
  }
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The fake service with a self-signed certificate for 127.0.0.1, made at
// start; the updater trusts it through its CA-file option.
class HttpsFakeService {
 public:
  HttpsFakeService() : dir_("qt-update-tls") {
    key_ = (dir_.path() / "key.pem").string();
    cert_ = (dir_.path() / "cert.pem").string();
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" + key_ +
                      "' -out '" + cert_ + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    process_ = std::make_unique<FakeServiceProcess>(std::vector<std::string>{"--tls-key", key_, "--tls-cert", cert_});
    if (std::sscanf(process_->first_line().c_str(), "listening %hu tls %hu", &port_, &tls_port_) != 2)
      throw std::runtime_error("the fake service did not start");
  }

  const std::string& ca_file() const { return cert_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(tls_port_); }

  // Scripting and the log go over the plain port.
  std::string call(const std::string& method, const std::string& path, const std::string& body = "") {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return "";
    }
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fd);
    auto end = got.find("\r\n\r\n");
    return end == std::string::npos ? "" : got.substr(end + 4);
  }
  void script(const nlohmann::json& answers) { call("POST", "/__script", answers.dump()); }
  void reset() { call("POST", "/__reset", "{}"); }
  nlohmann::json log() { return nlohmann::json::parse(call("GET", "/__log")); }

 private:
  TempDir dir_;
  std::string key_, cert_;
  std::unique_ptr<FakeServiceProcess> process_;
  uint16_t port_ = 0, tls_port_ = 0;
};

}  // namespace qt::testing
