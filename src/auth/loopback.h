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

// The browser's connection that brought the code, kept open until the code
// exchange is over so the page it is shown tells the truth.
class Callback {
 public:
  Callback(Socket conn, std::string code) : conn_(std::move(conn)), code_(std::move(code)) {}
  Callback(Callback&&) noexcept = default;
  Callback& operator=(Callback&&) noexcept = default;
  // A callback left unanswered (an early return, an exception) gets the
  // failure page.
  ~Callback() { answer(false); }

  const std::string& code() const { return code_; }
  // Sends the success or the failure page and closes; later calls do nothing.
  void answer(bool success);

 private:
  Socket conn_;
  std::string code_;
};

// A signal that ends a wait at once from another thread (an eventfd, so the
// wait's poll wakes for it).
class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  void fire();
  bool fired() const;
  int fd() const { return fd_.get(); }

 private:
  Socket fd_;
};

// Waits up to `wait` for the browser. Each connection is first checked to
// come from a socket of this process's own user; others are closed unread
// and unanswered. Connections are read side by side, each for at most
// `connection_deadline` and kMaxRequestLine bytes of request line. One whose
// line is unreadable, too long or late is closed without a page; one that is
// not this sign-in's callback (wrong path, malformed, another state) gets the
// failure page. Either way the wait goes on. The first callback with the
// right state decides: a refusal or a missing code is answered with the
// failure page and returned as the error; a code is returned with its
// connection for the caller to answer. `stop`, when fired, ends the wait with
// `stopped_text`. Closes the listener before it returns.
inline constexpr size_t kMaxRequestLine = 16 * 1024;
Result<Callback> await_callback(Socket listener, const std::string& expected_state,
                                std::chrono::milliseconds wait,
                                std::chrono::milliseconds connection_deadline,
                                const StopSignal* stop = nullptr, const std::string& stopped_text = {});

// Whether the peer of a connection accepted on 127.0.0.1 is a socket of the
// user `uid`, by the kernel's socket tables (/proc/net/tcp, /proc/net/tcp6).
// False when the peer is not found there.
bool peer_is_user(int conn_fd, unsigned uid);

// The outcome of one request line (without its line feed); the page to send
// follows from whether it is the code.
Result<std::string> callback_outcome(std::string_view request_line, const std::string& expected_state);
// The same, and whether the line carried the expected state (only such a
// callback ends the wait).
struct CallbackOutcome {
  Result<std::string> outcome;
  bool state_matched = false;
};
CallbackOutcome evaluate_callback(std::string_view request_line, const std::string& expected_state);

// Compares in time that depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

// The whole HTTP answer with the success or failure page.
std::string outcome_response(bool success);

}  // namespace qt::auth
