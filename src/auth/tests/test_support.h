#pragma once
// Test helpers: the fake service as a child process, a bare HTTP client, and
// an Opener that plays the browser.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/opener.h"
#include "platform/testing/fake_service_process.h"

namespace qt::auth::testing {

struct RawResponse {
  bool connected = false;
  std::string bytes;  // everything received until the peer closed
  int status = 0;
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
  std::string body() const;
};

// Connects to 127.0.0.1:port, sends `request` as it is, reads until close.
RawResponse raw_exchange(uint16_t port, const std::string& request);
// Splits "http://127.0.0.1:PORT/rest" into port and "/rest".
bool split_loopback_url(const std::string& url, uint16_t& port, std::string& target);

// A port nothing listens on (bound once, then released).
uint16_t unused_port();

// node tests/fake-service/server.mjs --port 0, stopped by the destructor.
class FakeService {
 public:
  FakeService();

  uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void script(const nlohmann::json& answers);  // POST /__script
  nlohmann::json log();                        // GET /__log, without the scripting calls
  nlohmann::json grant();                      // POST /__grant
  // The logged requests to one path.
  std::vector<nlohmann::json> requests(const std::string& path);

 private:
  RawResponse call(const std::string& method, const std::string& path, const std::string& body);
  qt::testing::FakeServiceProcess process_;
  uint16_t port_ = 0;
};

// Follows the authorize address like a browser: GET it from the service,
// take the redirect and deliver it to the loopback listener, in a thread of
// its own so the sign-in can serve it. `rewrite` may replace the request
// line sent to the listener.
class PlayingBrowser : public platform::Opener {
 public:
  ~PlayingBrowser() override;
  Status open(const std::string& target) override;
  Status spawn(const std::vector<std::string>&) override { return {}; }
  void join();

  std::function<std::string(const std::string& callback_target)> rewrite;
  std::string open_error;

  std::mutex mu;
  std::vector<std::string> opened;
  RawResponse authorize_answer;
  RawResponse callback_answer;

 private:
  std::thread worker_;
};

}  // namespace qt::auth::testing
