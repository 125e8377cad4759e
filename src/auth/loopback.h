#pragma once
// The one-shot HTTP listener on 127.0.0.1 that the browser comes back to
// with the authorization code.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qt::auth {

// Owns a socket descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.release()) {}
  Socket& operator=(Socket&& o) noexcept;
  ~Socket() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

struct Loopback {
  Socket listener;
  uint16_t port = 0;
  std::string redirect_uri;  // "http://127.0.0.1:<port>/callback"
};

// The first of `ports` that binds on 127.0.0.1.
Result<Loopback> bind_loopback(const std::vector<uint16_t>& ports);

// Serves the first connection: reads its request line (at most
// kMaxRequestLine bytes), answers with the outcome page and gives the code.
// Closes the connection and the listener before it returns.
inline constexpr size_t kMaxRequestLine = 16 * 1024;
Result<std::string> await_callback(Socket listener, const std::string& expected_state,
                                   std::chrono::milliseconds wait,
                                   std::chrono::milliseconds read_timeout);

// The outcome of one request line (without its line feed); the page to send
// follows from whether it is the code.
Result<std::string> callback_outcome(std::string_view request_line, const std::string& expected_state);

// Compares in time that depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

// The whole HTTP answer with the success or failure page.
std::string outcome_response(bool success);

}  // namespace qt::auth
