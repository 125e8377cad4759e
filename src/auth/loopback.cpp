#include "auth/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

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

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::fire() {
  uint64_t one = 1;
  if (fd_.get() >= 0) (void)!::write(fd_.get(), &one, sizeof one);
}

bool StopSignal::fired() const {
  pollfd p{fd_.get(), POLLIN, 0};
  return fd_.get() >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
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

}  // namespace

CallbackOutcome evaluate_callback(std::string_view request_line, const std::string& expected_state) {
  auto pieces = split_whitespace(request_line);
  if (pieces.size() < 2) return {err("Malformed request on the loopback listener.")};
  auto url = parse_callback_target(pieces[1]);
  if (!url) return {err("Malformed callback URL.")};
  if (url->path != "/callback") return {err("Unexpected path on the loopback listener.")};

  std::optional<std::string> code, state, error;
  for (auto& [key, value] : form_decode(url->query)) {
    if (key == "code") code = std::move(value);
    else if (key == "state") state = std::move(value);
    else if (key == "error") error = std::move(value);
  }
  if (!constant_time_equal(state.value_or(""), expected_state)) {
    return {err("The sign-in response did not match this request. Nothing was stored.")};
  }
  if (error) return {err("The sign-in was refused: " + *error), true};
  if (!code) return {err("The sign-in response carried no code."), true};
  return {*code, true};
}

Result<std::string> callback_outcome(std::string_view request_line, const std::string& expected_state) {
  return evaluate_callback(request_line, expected_state).outcome;
}

std::string outcome_response(bool success) {
  std::string page = outcome_page(success);
  std::string head = std::string("HTTP/1.1 ") + (success ? "200 OK" : "400 Bad Request") +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n";
  return head + page;
}

void Callback::answer(bool success) {
  if (conn_.get() < 0) return;
  // The connection was read without blocking; the answer and the drain
  // after it wait, each within its own bound.
  int flags = ::fcntl(conn_.get(), F_GETFL);
  if (flags >= 0) ::fcntl(conn_.get(), F_SETFL, flags & ~O_NONBLOCK);
  timeval tv{2, 0};
  ::setsockopt(conn_.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  send_all(conn_.get(), outcome_response(success));
  linger_close(conn_);
}

namespace {

// "0100007F:B8C5": an address and port as /proc/net/tcp writes them (each
// 32-bit word of the address in host order, the port in hex).
std::string proc_net_address(const unsigned char* addr, size_t len, uint16_t port) {
  std::string out;
  char word[16];
  for (size_t i = 0; i + 4 <= len; i += 4) {
    uint32_t w;
    std::memcpy(&w, addr + i, 4);
    std::snprintf(word, sizeof word, "%08X", w);
    out += word;
  }
  std::snprintf(word, sizeof word, ":%04X", port);
  return out + word;
}

// The uid of the socket whose local end is `local` and remote end `remote`
// in one of the kernel's tables.
std::optional<unsigned> table_uid(const char* table, const std::string& local, const std::string& remote) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, loc, rem, st, queues, timer, retransmits;
    unsigned uid = 0;
    if (!(fields >> slot >> loc >> rem >> st >> queues >> timer >> retransmits >> uid)) continue;
    if (loc == local && rem == remote) return uid;
  }
  return std::nullopt;
}

}  // namespace

bool peer_is_user(int conn_fd, unsigned uid) {
  sockaddr_in self{}, peer{};
  socklen_t len = sizeof self;
  if (::getsockname(conn_fd, reinterpret_cast<sockaddr*>(&self), &len) != 0 || self.sin_family != AF_INET) return false;
  len = sizeof peer;
  if (::getpeername(conn_fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return false;
  // The peer's own socket: its local end is our remote one and the other way round.
  auto v4 = [](const sockaddr_in& a) {
    return proc_net_address(reinterpret_cast<const unsigned char*>(&a.sin_addr), 4, ntohs(a.sin_port));
  };
  auto found = table_uid("/proc/net/tcp", v4(peer), v4(self));
  if (!found) {
    // An IPv6 socket connected to the IPv4-mapped address.
    auto v6 = [](const sockaddr_in& a) {
      unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
      std::memcpy(mapped + 12, &a.sin_addr, 4);
      return proc_net_address(mapped, 16, ntohs(a.sin_port));
    };
    found = table_uid("/proc/net/tcp6", v6(peer), v6(self));
  }
  return found && *found == uid;
}

namespace {

// One connection being read: its request line so far and its deadline.
struct Pending {
  Socket conn;
  std::string line;
  std::chrono::steady_clock::time_point deadline;
};

// Enough for a browser's parallel connections; more wait in the backlog.
constexpr size_t kMaxPending = 16;

enum class ReadState { More, Line, Dropped };

// Reads what is there; a line feed, the end of the stream or a failure ends it.
ReadState read_some(Pending& p) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(p.conn.get(), buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::More : ReadState::Dropped;
    }
    if (n == 0) return ReadState::Line;  // closed: what came so far is the line
    std::string_view chunk(buf, static_cast<size_t>(n));
    size_t lf = chunk.find('\n');
    p.line.append(chunk.substr(0, lf == std::string_view::npos ? chunk.size() : lf + 1));
    if (p.line.size() > kMaxRequestLine) return ReadState::Dropped;
    if (lf != std::string_view::npos) return ReadState::Line;
  }
}

}  // namespace

Result<Callback> await_callback(Socket listener, const std::string& expected_state,
                                std::chrono::milliseconds wait,
                                std::chrono::milliseconds connection_deadline,
                                const StopSignal* stop, const std::string& stopped_text) {
  int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return err("Could not configure the loopback listener: " + last_os_error());
  }
  const unsigned own_uid = ::geteuid();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<Pending> pending;
  for (;;) {
    if (stop && stop->fired()) return err(stopped_text);
    // Take every waiting connection; another user's is closed unread.
    while (pending.size() < kMaxPending) {
      int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return err("Loopback listener failed: " + last_os_error());
      }
      Socket conn(fd);
      if (!peer_is_user(conn.get(), own_uid)) continue;
      pending.push_back({std::move(conn), {}, std::chrono::steady_clock::now() + connection_deadline});
    }

    for (size_t i = 0; i < pending.size();) {
      auto& p = pending[i];
      ReadState state = read_some(p);
      if (state == ReadState::More && std::chrono::steady_clock::now() >= p.deadline) state = ReadState::Dropped;
      if (state == ReadState::More) {
        ++i;
        continue;
      }
      Pending done = std::move(p);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      if (state == ReadState::Dropped || !is_valid_utf8(done.line)) continue;  // closed without a page
      std::string_view text = done.line;
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      auto result = evaluate_callback(text, expected_state);
      if (result.outcome) return Callback(std::move(done.conn), std::move(*result.outcome));
      Callback refused(std::move(done.conn), "");
      refused.answer(false);
      if (result.state_matched) return err(result.outcome.error());
    }

    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return err("Timed out waiting for the browser to finish signing in.");
    // Wake for the listener or any connection, at least ten times a second.
    std::vector<pollfd> fds{{listener.get(), POLLIN, 0}};
    for (const auto& p : pending) fds.push_back({p.conn.get(), POLLIN, 0});
    if (stop) fds.push_back({stop->fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 100);
  }
}

}  // namespace qt::auth
