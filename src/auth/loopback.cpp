#include "auth/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "auth/form.h"
#include "auth/page.h"
#include "auth/url_check.h"
#include "platform/os_error.h"

namespace qt::auth {

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void Socket::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Loopback> bind_loopback(const std::vector<uint16_t>& ports) {
  for (uint16_t port : ports) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) continue;
    int one = 1;
    // Lets a new sign-in take a port whose last connection is in TIME_WAIT.
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
    if (::listen(s.get(), 128) != 0) continue;
    return Loopback{std::move(s), port, "http://127.0.0.1:" + std::to_string(port) + "/callback"};
  }
  std::string list;
  for (uint16_t port : ports) list += (list.empty() ? "" : ", ") + std::to_string(port);
  return err("None of the registered ports [" + list +
             "] are free. Close whatever is using them and try again.");
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    // Keeps the compiler from ending the loop at the first difference.
    asm volatile("" : "+r"(diff));
  }
  return diff == 0;
}

namespace {

// Unicode White_Space at s[i] (valid UTF-8): its length in bytes, or 0.
size_t whitespace_at(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
  if (is("\xE1\x9A\x80") || is("\xE2\x80\xA8") || is("\xE2\x80\xA9") || is("\xE2\x80\xAF") ||
      is("\xE2\x81\x9F") || is("\xE3\x80\x80")) {
    return 3;
  }
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A) {
    return 3;  // U+2000 to U+200A
  }
  return 0;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t ws = whitespace_at(s, i);
    if (ws) {
      if (start != std::string_view::npos) pieces.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += ws;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// Closing with unread request headers would reset the connection and could
// cost the browser the page; so half-close, then drop what is still coming.
void linger_close(Socket& conn) {
  ::shutdown(conn.get(), SHUT_WR);
  timeval tv{0, 200 * 1000};
  ::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char scratch[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (size_t total = 0; total < 64 * 1024 && std::chrono::steady_clock::now() < until;) {
    ssize_t n = ::recv(conn.get(), scratch, sizeof scratch, 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  conn.reset();
}

// Reads up to and including the first line feed, 8192 bytes at a time.
Result<std::string> read_request_line(int fd) {
  std::string line;
  char buf[8192];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_os_error());
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    size_t lf = chunk.find('\n');
    line.append(chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf + 1));
    if (line.size() > kMaxRequestLine) {
      return err("the request line is longer than " + std::to_string(kMaxRequestLine) + " bytes");
    }
    if (lf != std::string_view::npos) break;
  }
  if (!is_valid_utf8(line)) return err(std::string("stream did not contain valid UTF-8"));
  return line;
}

}  // namespace

Result<std::string> callback_outcome(std::string_view request_line, const std::string& expected_state) {
  auto pieces = split_whitespace(request_line);
  if (pieces.size() < 2) return err("Malformed request on the loopback listener.");
  auto url = parse_callback_target(pieces[1]);
  if (!url) return err("Malformed callback URL.");
  if (url->path != "/callback") return err("Unexpected path on the loopback listener.");

  std::optional<std::string> code, state, error;
  for (auto& [key, value] : form_decode(url->query)) {
    if (key == "code") code = std::move(value);
    else if (key == "state") state = std::move(value);
    else if (key == "error") error = std::move(value);
  }
  if (!constant_time_equal(state.value_or(""), expected_state)) {
    return err("The sign-in response did not match this request. Nothing was stored.");
  }
  if (error) return err("The sign-in was refused: " + *error);
  if (!code) return err("The sign-in response carried no code.");
  return *code;
}

std::string outcome_response(bool success) {
  std::string page = outcome_page(success);
  std::string head = std::string("HTTP/1.1 ") + (success ? "200 OK" : "400 Bad Request") +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n";
  return head + page;
}

Result<std::string> await_callback(Socket listener, const std::string& expected_state,
                                   std::chrono::milliseconds wait,
                                   std::chrono::milliseconds read_timeout) {
  int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return err("Could not configure the loopback listener: " + last_os_error());
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  Socket conn;
  while (true) {
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      conn = Socket(fd);
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return err("Loopback listener failed: " + last_os_error());
    if (std::chrono::steady_clock::now() >= deadline) {
      return err("Timed out waiting for the browser to finish signing in.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  listener.reset();  // only the first connection is served

  auto us = std::chrono::duration_cast<std::chrono::microseconds>(read_timeout).count();
  timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  if (::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return err(last_os_error());
  int cflags = ::fcntl(conn.get(), F_GETFL);
  if (cflags < 0 || ::fcntl(conn.get(), F_SETFL, cflags & ~O_NONBLOCK) != 0) return err(last_os_error());

  auto line = read_request_line(conn.get());
  if (!line) return err("Could not read the callback request: " + line.error());
  std::string_view text = *line;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);

  auto outcome = callback_outcome(text, expected_state);
  send_all(conn.get(), outcome_response(outcome.ok()));
  linger_close(conn);
  return outcome;
}

}  // namespace qt::auth
