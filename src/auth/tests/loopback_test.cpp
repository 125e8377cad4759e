// The loopback listener on real sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "auth/loopback.h"
#include "auth/tests/test_support.h"

namespace qt::auth {
namespace {

using namespace std::chrono_literals;
using testing::raw_exchange;

const std::string kState = "state-0123456789abcdefghijklmnopqrstuvwxyzAB";

// Holds a port like another program would.
struct Squatter {
  explicit Squatter(uint16_t port = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    this->port = ntohs(addr.sin_port);
  }
  ~Squatter() { ::close(fd); }
  int fd;
  bool bound;
  uint16_t port;
};

int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

struct Listening {
  Listening() {
    auto bound = bind_loopback({testing::unused_port()});
    EXPECT_TRUE(bound.ok());
    port = bound->port;
    outcome = std::async(std::launch::async, [l = std::move(bound->listener)]() mutable {
      return await_callback(std::move(l), kState, 5s, 300ms);
    });
  }
  Result<std::string> get() { return outcome.get(); }
  uint16_t port = 0;
  std::future<Result<std::string>> outcome;
};

TEST(BindLoopback, FirstFreePortOfTheList) {
  Squatter taken;
  ASSERT_TRUE(taken.bound);
  uint16_t free_port = testing::unused_port();
  auto bound = bind_loopback({taken.port, free_port});
  ASSERT_TRUE(bound.ok()) << bound.error();
  EXPECT_EQ(bound->port, free_port);
  EXPECT_EQ(bound->redirect_uri, "http://127.0.0.1:" + std::to_string(free_port) + "/callback");
}

TEST(BindLoopback, AllPortsTaken) {
  Squatter a, b;
  auto bound = bind_loopback({a.port, b.port});
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error(), "None of the registered ports [" + std::to_string(a.port) + ", " +
                               std::to_string(b.port) +
                               "] are free. Close whatever is using them and try again.");
}

TEST(AwaitCallback, ServesTheCodeWithTheSuccessPage) {
  Listening l;
  auto answer = raw_exchange(l.port, "POST /callback?code=abc&state=" + kState +
                                         " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
  auto outcome = l.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(*outcome, "abc");
  EXPECT_EQ(answer.bytes, outcome_response(true));
}

TEST(AwaitCallback, FailurePageForAWrongPath) {
  Listening l;
  auto answer = raw_exchange(l.port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(l.get().error(), "Unexpected path on the loopback listener.");
  EXPECT_EQ(answer.bytes, outcome_response(false));
}

TEST(AwaitCallback, OnlyTheFirstConnectionCounts) {
  Listening l;
  ::close(connect_to(l.port));  // opened and closed without a byte
  EXPECT_EQ(l.get().error(), "Malformed request on the loopback listener.");
  auto again = raw_exchange(l.port, "GET /callback?code=a&state=" + kState + " HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(again.connected);  // the listener is gone
}

TEST(AwaitCallback, ReadFailuresSendNoPage) {
  struct Case {
    std::string sent;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "Could not read the callback request: Resource temporarily unavailable (os error 11)"},
      {"GET /callback?code=\xff\xfe&state=x HTTP/1.1\r\n",
       "Could not read the callback request: stream did not contain valid UTF-8"},
      {"GET /callback?code=" + std::string(kMaxRequestLine, 'a'),
       "Could not read the callback request: the request line is longer than 16384 bytes"},
  };
  for (const auto& c : cases) {
    Listening l;
    int fd = connect_to(l.port);
    if (!c.sent.empty()) ::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
    auto outcome = l.get();  // the silent client runs into the 300 ms read timeout
    EXPECT_EQ(outcome.ok() ? "" : outcome.error(), c.error);
    EXPECT_EQ(read_all(fd), "");
    ::close(fd);
  }
}

TEST(AwaitCallback, GivesUpWaitingAndFreesThePort) {
  auto bound = bind_loopback({testing::unused_port()});
  ASSERT_TRUE(bound.ok());
  uint16_t port = bound->port;
  auto outcome = await_callback(std::move(bound->listener), kState, 250ms, 1s);
  EXPECT_EQ(outcome.error(), "Timed out waiting for the browser to finish signing in.");
  Squatter again(port);
  EXPECT_TRUE(again.bound);
}

}  // namespace
}  // namespace qt::auth
