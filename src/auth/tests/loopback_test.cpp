// The loopback listener on real sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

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

// await_callback on a thread of its own; a code is answered with the
// success page and given back.
struct Listening {
  explicit Listening(std::chrono::milliseconds deadline = 300ms) {
    auto bound = bind_loopback({testing::unused_port()});
    EXPECT_TRUE(bound.ok());
    port = bound->port;
    outcome = std::async(std::launch::async, [l = std::move(bound->listener), deadline]() mutable -> Result<std::string> {
      auto callback = await_callback(std::move(l), kState, 5s, deadline);
      if (!callback) return err(callback.error());
      callback->answer(true);
      return callback->code();
    });
  }
  Result<std::string> get() { return outcome.get(); }
  bool done() { return outcome.wait_for(0s) == std::future_status::ready; }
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

// Nothing but the callback with this sign-in's state ends the wait: pages
// for requests that are not it, silence for those that cannot be read.
TEST(AwaitCallback, OtherConnectionsDoNotEndTheWait) {
  Listening l;
  ::close(connect_to(l.port));  // opened and closed without a byte
  const std::pair<std::string, std::string> refused[] = {
      {"GET / HTTP/1.1\r\n\r\n", outcome_response(false)},
      {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", outcome_response(false)},
      {"GET /callback?code=a&state=wrong HTTP/1.1\r\n\r\n", outcome_response(false)},
      {"GET /callback?code=a HTTP/1.1\r\n\r\n", outcome_response(false)},
      {"GET /callback?code=\xff\xfe&state=" + kState + " HTTP/1.1\r\n\r\n", ""},
      {"GET /callback?code=" + std::string(20 * 1024, 'a'), ""},  // no line feed in 20 KB
  };
  for (const auto& [request, answer] : refused) {
    EXPECT_EQ(raw_exchange(l.port, request).bytes, answer) << request.substr(0, 40);
    EXPECT_FALSE(l.done());
  }
  auto answer = raw_exchange(l.port, "GET /callback?code=abc&state=" + kState + " HTTP/1.1\r\n\r\n");
  auto outcome = l.get();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(*outcome, "abc");
  EXPECT_EQ(answer.bytes, outcome_response(true));
}

// A client that sends nothing, or a byte at a time, is cut off at its
// deadline without holding up the browser's request beside it.
TEST(AwaitCallback, SlowConnectionsAreCutOffAtTheirDeadline) {
  Listening l(1s);
  int silent = connect_to(l.port);
  int trickle = connect_to(l.port);
  auto started = std::chrono::steady_clock::now();
  std::string got;
  for (int i = 0; i < 40; ++i) {  // 4 s of one byte every 100 ms
    if (::send(trickle, "G", 1, MSG_NOSIGNAL) != 1) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3900ms);  // the send failed: cut off
  EXPECT_EQ(read_all(silent), "");
  EXPECT_FALSE(l.done());
  auto answer = raw_exchange(l.port, "GET /callback?code=c&state=" + kState + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(*l.get(), "c");
  EXPECT_EQ(answer.status, 200);
  ::close(silent);
  ::close(trickle);
}

TEST(AwaitCallback, TheRightStateDecidesEvenWhenItIsARefusal) {
  Listening l;
  auto answer = raw_exchange(l.port, "GET /callback?error=access_denied&state=" + kState + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(l.get().error(), "The sign-in was refused: access_denied");
  EXPECT_EQ(answer.bytes, outcome_response(false));
  auto again = raw_exchange(l.port, "GET /callback?code=a&state=" + kState + " HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(again.connected);  // the listener is gone
}

TEST(AwaitCallback, AnUnansweredCallbackGetsTheFailurePage) {
  auto bound = bind_loopback({testing::unused_port()});
  ASSERT_TRUE(bound.ok());
  auto browser = std::async(std::launch::async, [port = bound->port] {
    return raw_exchange(port, "GET /callback?code=x&state=" + kState + " HTTP/1.1\r\n\r\n");
  });
  {
    auto callback = await_callback(std::move(bound->listener), kState, 5s, 1s);
    ASSERT_TRUE(callback.ok()) << callback.error();
    EXPECT_EQ(callback->code(), "x");
  }
  EXPECT_EQ(browser.get().bytes, outcome_response(false));
}

TEST(PeerCheck, OwnConnectionsOverIPv4AndIPv6) {
  auto bound = bind_loopback({testing::unused_port()});
  ASSERT_TRUE(bound.ok());
  int v4 = connect_to(bound->port);
  int accepted = ::accept(bound->listener.get(), nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(peer_is_user(accepted, ::geteuid()));
  EXPECT_FALSE(peer_is_user(accepted, ::geteuid() + 1));
  ::close(accepted);
  ::close(v4);

  int v6 = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (v6 < 0) GTEST_SKIP() << "no IPv6 sockets";
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(bound->port);
  ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &addr.sin6_addr);
  ASSERT_EQ(::connect(v6, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  accepted = ::accept(bound->listener.get(), nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(peer_is_user(accepted, ::geteuid()));
  ::close(accepted);
  ::close(v6);
}

// Another local user who read the authorize address (state included) and
// delivers a code of their own is closed on unanswered; the real callback
// still gets through.
TEST(PeerCheck, AnotherUsersCallbackIsRefusedWithoutAnAnswer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Listening l;
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As uid/gid 65534 with no supplementary groups.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    auto r = raw_exchange(l.port, "GET /callback?code=stolen&state=" + kState + " HTTP/1.1\r\n\r\n");
    char verdict = !r.connected ? 'n' : r.bytes.empty() ? 'e' : 'a';
    (void)::write(report[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  char verdict = 0;
  EXPECT_EQ(::read(report[0], &verdict, 1), 1);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(verdict, 'e');  // connected, then closed with nothing sent
  EXPECT_FALSE(l.done());

  auto answer = raw_exchange(l.port, "GET /callback?code=mine&state=" + kState + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(*l.get(), "mine");
  EXPECT_EQ(answer.status, 200);
}

TEST(AwaitCallback, GivesUpWaitingAndFreesThePort) {
  auto bound = bind_loopback({testing::unused_port()});
  ASSERT_TRUE(bound.ok());
  uint16_t port = bound->port;
  auto outcome = await_callback(std::move(bound->listener), kState, 250ms, 1s);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Timed out waiting for the browser to finish signing in.");
  Squatter again(port);
  EXPECT_TRUE(again.bound);
}

}  // namespace
}  // namespace qt::auth
