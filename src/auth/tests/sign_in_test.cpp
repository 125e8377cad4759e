// SignIn against the fake service over real HTTP (libcurl) and the real
// loopback listener; the credential store and the events are in-memory fakes.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "auth/loopback.h"
#include "auth/pkce.h"
#include "auth/sign_in.h"
#include "auth/tests/test_support.h"
#include "platform/testing/held_call.h"
#include "platform/fake/fake_credential.h"
#include "platform/fake/fake_events.h"
#include "platform/linux/curl_http.h"

namespace qt::auth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kClient = "quorvia-desktop";
constexpr const char* kTokenPath = "/api/auth/oauth2/token";

using qt::testing::HeldCall;

// The sign-in's keyring work runs on a thread of its own: waits up to 5 s for
// what it should come to.
bool eventually(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

class SignInTest : public ::testing::Test {
 protected:
  SignInTest() : http(2s, 3s) {}
  // Whatever a test held is let go before the sign-in and its worker go.
  ~SignInTest() override {
    held.release();
    std::lock_guard lock(creds.mu);
    creds.acted = nullptr;
  }

  SignIn& sign_in(std::vector<uint16_t> ports = {}) {
    if (!signin_) {
      SignInOptions o = options;
      o.ports = ports.empty() ? std::vector<uint16_t>{testing::unused_port()} : ports;
      o.callback_wait = 5s;
      o.connection_deadline = 2s;
      o.now = [this] { return clock.load(); };
      signin_ = std::make_unique<SignIn>(creds, http, browser, events, svc.origin(), o);
    }
    return *signin_;
  }
  // The keyring work of a sign-out (or a refusal for good) is done.
  bool sign_out_done() {
    return eventually([&] { return !sign_in().removing_token(); });
  }

  std::optional<std::string> stored() { return creds.get(kCredentialService, kCredentialAccount); }
  // The fake store's fields, read and set under its lock: the sign-in's
  // keyring worker may be at them.
  int count(const int& calls) {
    std::lock_guard lock(creds.mu);
    return calls;
  }
  void set(std::string& error, std::string text) {
    std::lock_guard lock(creds.mu);
    error = std::move(text);
  }
  void store(const std::string& token) { creds.put(kCredentialService, kCredentialAccount, token); }
  std::string granted_refresh_token() {
    std::string rt = svc.grant()["refresh_token"];
    store(rt);
    return rt;
  }
  size_t token_requests() { return svc.requests(kTokenPath).size(); }

  testing::FakeService svc;
  platform::FakeCredentialStore creds;
  platform::CurlHttpClient http;
  testing::PlayingBrowser browser;
  platform::FakeEvents events;
  std::atomic<int64_t> clock{1'700'000'000};
  HeldCall held;  // for a store's call that a test holds up
  // What the sign-in is made with (before the first sign_in()); failed keyring
  // work is tried again only when a test says so.
  SignInOptions options = [] {
    SignInOptions o;
    o.keyring_retry = 1h;
    return o;
  }();

 private:
  std::unique_ptr<SignIn> signin_;
};

TEST_F(SignInTest, WholeSignInThroughTheBrowser) {
  uint16_t port = testing::unused_port();
  auto session = sign_in({port}).login(svc.origin(), kClient);
  browser.join();
  ASSERT_TRUE(session.ok()) << session.error();

  ASSERT_EQ(browser.opened.size(), 1u);
  std::string redirect = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "%2Fcallback";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      browser.opened[0], m,
      std::regex(svc.origin() + "/api/auth/oauth2/authorize\\?response_type=code&client_id=quorvia-desktop"
                 "&redirect_uri=" + redirect +
                 "&scope=time%3Aread\\+time%3Awrite\\+offline_access\\+openid\\+profile\\+email"
                 "&state=([A-Za-z0-9_-]{43})&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256")))
      << browser.opened[0];
  std::string challenge = m[2];

  EXPECT_EQ(browser.callback_answer.bytes, outcome_response(true));

  auto exchanges = svc.requests(kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  std::string body = exchanges[0]["body"];
  ASSERT_TRUE(std::regex_match(body, m,
                               std::regex("grant_type=authorization_code&code=(code_[A-Za-z0-9_-]+)&redirect_uri=" +
                                          redirect + "&client_id=quorvia-desktop&code_verifier=([A-Za-z0-9_-]{43})")))
      << body;
  EXPECT_EQ(pkce_challenge(m[2].str()), challenge);
  EXPECT_EQ(exchanges[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
  EXPECT_FALSE(exchanges[0]["headers"].contains("user-agent"));

  EXPECT_EQ(session->expires_at, clock + 3600);
  EXPECT_EQ(session->scope, "time:read time:write offline_access openid profile email");
  EXPECT_EQ(SignIn::to_json(*session).dump(),
            R"({"access_token":")" + session->access_token + R"(","expires_at":)" +
                std::to_string(session->expires_at) + R"(,"scope":")" + session->scope + "\"}");
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->rfind("rt_", 0), 0u);
  auto sent = events.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, "");
  EXPECT_EQ(sent[0].event, "session-changed");
  EXPECT_TRUE(sent[0].payload.is_null());

  // The new session is cached: a refresh answers it without a request.
  auto again = sign_in().refresh(svc.origin(), kClient);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->access_token, session->access_token);
  EXPECT_EQ(token_requests(), 1u);
}

// A browser whose tab is closed before it comes back, for the first
// `abandon` sign-ins; later ones are followed by `then`.
class AbandoningBrowser : public platform::Opener {
 public:
  AbandoningBrowser(platform::Opener& then, int abandon) : then_(then), abandon_(abandon) {}
  Status open(const std::string& target) override {
    int n;
    {
      std::lock_guard lock(mu_);
      n = ++opened_;
      cv_.notify_all();
    }
    return n > abandon_ ? then_.open(target) : Status{};
  }
  Status spawn(const std::vector<std::string>&) override { return {}; }
  bool wait_opened(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return opened_ >= n; });
  }

 private:
  platform::Opener& then_;
  int abandon_;
  std::mutex mu_;
  std::condition_variable cv_;
  int opened_ = 0;
};

// Sign in, close the tab, sign in again: each new sign-in ends the one still
// waiting, so the program's own attempts never hold the ports. With another
// program on three of the four, each new sign-in gets the fourth only once the
// one before has let it go.
TEST_F(SignInTest, AbandonedSignInsNeverLockThePersonOut) {
  // Where the port is contended, a sign-in that binds before the one before it
  // has let go loses only now and then: many in a row show it.
  const std::pair<size_t, int> cases[] = {{0, 6}, {3, 200}};
  for (auto [held, count] : cases) {
    SCOPED_TRACE("ports held by another program: " + std::to_string(held));
    std::vector<uint16_t> ports;
    while (ports.size() < 4) {
      uint16_t p = testing::unused_port();
      if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(p);
    }
    std::vector<Loopback> others;
    for (size_t i = 0; i < held; ++i) {
      auto taken = bind_loopback({ports[i]});
      ASSERT_TRUE(taken.ok()) << taken.error();
      others.push_back(std::move(*taken));
    }
    SignInOptions o;
    o.ports = ports;
    o.callback_wait = 10s;
    o.connection_deadline = 2s;
    AbandoningBrowser tabs(browser, count - 1);
    platform::FakeCredentialStore store;
    platform::FakeEvents told;
    SignIn s(store, http, tabs, told, svc.origin(), o);

    std::vector<std::future<Result<AuthSession>>> tries;
    for (int i = 0; i < count; ++i) {
      tries.push_back(std::async(std::launch::async, [&] { return s.login(svc.origin(), kClient); }));
      if (i > 0) {
        auto& earlier = tries[i - 1];
        ASSERT_EQ(earlier.wait_for(2s), std::future_status::ready) << "sign-in " << i << " still waits";
        auto r = earlier.get();
        EXPECT_EQ(r.ok() ? "signed in" : r.error(), kSupersededText) << "sign-in " << i;
      }
      if (i < count - 1) {
        ASSERT_TRUE(tabs.wait_opened(i + 1)) << "sign-in " << i + 1 << " opened no browser";
      }
    }
    auto last = tries.back().get();
    browser.join();
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(browser.callback_answer.status, 200);
    EXPECT_TRUE(store.get(kCredentialService, kCredentialAccount));
    EXPECT_EQ(told.sent().size(), 1u);
    // Every listener is closed: the program's ports bind again.
    others.clear();
    for (uint16_t p : ports) EXPECT_TRUE(bind_loopback({p}).ok()) << p;
  }
}

TEST_F(SignInTest, TakenFirstPortMovesTheRedirectToTheNext) {
  auto first = bind_loopback({testing::unused_port()});  // held by "another program"
  ASSERT_TRUE(first.ok());
  uint16_t next = testing::unused_port();
  auto session = sign_in({first->port, next}).login(svc.origin(), kClient);
  browser.join();
  ASSERT_TRUE(session.ok()) << session.error();
  std::string redirect = "redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(next) + "%2Fcallback";
  EXPECT_NE(browser.opened[0].find(redirect), std::string::npos);
  EXPECT_NE(svc.requests(kTokenPath)[0]["body"].get<std::string>().find(redirect), std::string::npos);
}

TEST_F(SignInTest, FailuresBeforeTheBrowserReturnLeaveNothingBehind) {
  uint16_t port = testing::unused_port();
  EXPECT_EQ(sign_in({port}).login("not a url", kClient).error(), "Bad Quorvia origin.");
  EXPECT_TRUE(browser.opened.empty());
  browser.open_error = "No application is registered for this address.";
  EXPECT_EQ(sign_in().login(svc.origin(), kClient).error(),
            "Could not open your browser: No application is registered for this address.");
  // The listener was closed both times.
  auto again = bind_loopback({port});
  EXPECT_TRUE(again.ok());
  EXPECT_TRUE(events.sent().empty());
  EXPECT_FALSE(stored());
}

TEST_F(SignInTest, CallbackFailuresSendNoTokenRequest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"error=access_denied&code={code}&state={state}", "The sign-in was refused: access_denied"},
      {"state={state}", "The sign-in response carried no code."},
  };
  for (const auto& [query, want] : cases) {
    svc.script({{"path", "/api/auth/oauth2/authorize"}, {"query", query}});
    auto session = sign_in().login(svc.origin(), kClient);
    browser.join();
    EXPECT_EQ(session.ok() ? "" : session.error(), want) << query;
    EXPECT_EQ(browser.callback_answer.status, 400) << query;
  }
  EXPECT_EQ(token_requests(), 0u);
  EXPECT_TRUE(events.sent().empty());
}

// The browser is answered after the exchange: "Signed in" only when the
// tokens were taken.
TEST_F(SignInTest, ExchangeFailuresGetTheFailurePage) {
  svc.script({{"path", kTokenPath}, {"status", 400}, {"body", R"({"error":"invalid_grant"})"}});
  auto refused = sign_in().login(svc.origin(), kClient);
  browser.join();
  EXPECT_EQ(refused.error(), R"(Quorvia refused the sign-in (400 Bad Request): {"error":"invalid_grant"})");
  EXPECT_EQ(browser.callback_answer.bytes, outcome_response(false));

  creds.unavailable = "Cannot autolaunch D-Bus without X11 $DISPLAY";
  auto no_keychain = sign_in().login(svc.origin(), kClient);
  browser.join();
  EXPECT_EQ(no_keychain.error(), "No OS keychain available: Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_EQ(browser.callback_answer.status, 400);


  // Nothing of a failed sign-in is kept.
  creds.unavailable.clear();
  EXPECT_FALSE(stored());
  EXPECT_TRUE(events.sent().empty());
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(), "Not signed in.");
}

TEST_F(SignInTest, RefreshReusesTheSessionOutsideTheMargin) {
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(), "Not signed in.");
  EXPECT_EQ(token_requests(), 0u);

  std::string rt = granted_refresh_token();
  auto first = sign_in().refresh(svc.origin(), kClient);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(svc.requests(kTokenPath)[0]["body"],
            "grant_type=refresh_token&refresh_token=" + rt + "&client_id=quorvia-desktop");
  EXPECT_NE(*stored(), rt);  // the service rotated it

  clock += 3600 - 61;  // 61 seconds left: still good
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient)->access_token, first->access_token);
  EXPECT_EQ(token_requests(), 1u);
  clock += 1;  // exactly 60 left: renewed
  auto second = sign_in().refresh(svc.origin(), kClient);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(second->access_token, first->access_token);
  EXPECT_EQ(token_requests(), 2u);
}

TEST_F(SignInTest, ATokenTheServiceTurnedAwayIsNeverAnsweredAgain) {
  granted_refresh_token();
  auto first = sign_in().refresh(svc.origin(), kClient);
  ASSERT_TRUE(first.ok()) << first.error();
  // Another token refused (an older one of some window): the kept session still answers.
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient, "an-older-token")->access_token, first->access_token);
  EXPECT_EQ(token_requests(), 1u);
  auto second = sign_in().refresh(svc.origin(), kClient, first->access_token);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(second->access_token, first->access_token);
  EXPECT_EQ(token_requests(), 2u);
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient)->access_token, second->access_token);
}

TEST_F(SignInTest, DefinitiveRefusalsForgetTheTokenTransientOnesKeepIt) {
  struct Case {
    json answer;
    std::string error;
    bool keeps_token;
  };
  const std::vector<Case> cases = {
      {{{"status", 400}, {"body", "X"}}, "Quorvia refused the sign-in (400 Bad Request): X", false},
      {{{"status", 401}, {"body", ""}}, "Quorvia refused the sign-in (401 Unauthorized): ", false},
      {{{"status", 302}, {"headers", {{"location", "https://elsewhere.example/"}}}},
       "Quorvia refused the sign-in (302 Found): ", false},
      {{{"status", 408}, {"body", "X"}}, "Quorvia refused the sign-in (408 Request Timeout): X", true},
      {{{"status", 429}, {"body", "slow down"}}, "Quorvia refused the sign-in (429 Too Many Requests): slow down", true},
      {{{"status", 500}, {"body", "X"}}, "Quorvia refused the sign-in (500 Internal Server Error): X", true},
      {{{"status", 503}, {"body", "X"}}, "Quorvia refused the sign-in (503 Service Unavailable): X", true},
      {{{"status", 200}, {"body", "<html>maintenance</html>"}}, "Unreadable token response: invalid JSON at line 1 column 1", true},
      {{{"status", 200}, {"body", R"({"access_token":"a","expires_in":3600.5})"}},
       "Unreadable token response: invalid type: floating point, expected i64 for `expires_in`", true},
      {{{"status", 200}, {"body", R"({"expires_in":60})"}}, "Unreadable token response: missing field `access_token`", true},
      // A body that breaks off counts as empty; the status still decides.
      {{{"status", 400}, {"body", "partial"}, {"cutBody", true}}, "Quorvia refused the sign-in (400 Bad Request): ", false},
      {{{"status", 200}, {"body", "{\"access"}, {"cutBody", true}},
       "Unreadable token response: invalid JSON at line 1 column 0", true},
  };
  for (const auto& c : cases) {
    store("rt-old");
    json answer = c.answer;
    answer["path"] = kTokenPath;
    svc.script(answer);
    auto r = sign_in().refresh(svc.origin(), kClient);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error);
    EXPECT_EQ(stored().has_value(), c.keeps_token) << c.error;
  }
}

TEST_F(SignInTest, TokenAnswersAndTheirExpiry) {
  struct Case {
    std::string body;
    std::optional<int64_t> lasts;    // expires_at - now
    std::optional<int64_t> expires;  // or an absolute expires_at
    std::string scope;
  };
  const std::string default_scope = "time:read time:write";
  const std::vector<Case> cases = {
      {R"({"access_token":"a1"})", 3600, {}, default_scope},
      {R"({"access_token":"a2","expires_in":0,"scope":"s"})", 0, {}, "s"},
      {R"({"access_token":"a3","expires_in":-5,"token_type":"Bearer"})", -5, {}, default_scope},
      {R"({"access_token":"a4","expires_in":-9223372036854775808})", INT64_MIN, {}, default_scope},
      {R"({"access_token":"a5","expires_in":9223372036854775807})", {}, INT64_MAX, default_scope},
  };
  store("rt-kept");
  for (const auto& c : cases) {
    svc.script({{"path", kTokenPath}, {"body", c.body}, {"contentType", "application/json"}});
    int64_t now = clock;
    auto r = sign_in().refresh(svc.origin(), kClient);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->expires_at, c.expires ? *c.expires : now + *c.lasts) << c.body;
    EXPECT_EQ(r->scope, c.scope) << c.body;
    clock += 10'000;  // past every finite lifetime above
  }
  EXPECT_EQ(token_requests(), cases.size());
  // The saturated session never needs renewal.
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient)->access_token, "a5");
  EXPECT_EQ(token_requests(), cases.size());
  EXPECT_EQ(*stored(), "rt-kept");  // no refresh token came back
}

TEST_F(SignInTest, RefreshFailuresThatKeepTheToken) {
  // A refresh token the credential store cannot take fails the exchange.
  store("rt-old");
  svc.script({{"path", kTokenPath},
              {"body", json{{"access_token", "a"}, {"refresh_token", std::string(1281, 'r')}}}});
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(),
            "Could not write to the OS keychain: The secret is longer than 1280 UTF-16 code units.");
  EXPECT_EQ(*stored(), "rt-old");

  // A service that answers too slowly counts as unreachable.
  platform::CurlHttpClient impatient(1s, 300ms);
  SignIn quick(creds, impatient, browser, events, svc.origin());
  svc.script({{"path", kTokenPath}, {"delayMs", 1500}, {"body", R"({"access_token":"late"})"}});
  auto slow = quick.refresh(svc.origin(), kClient);
  EXPECT_EQ(slow.error().rfind("Could not reach Quorvia: Timeout was reached", 0), 0u) << slow.error();
  EXPECT_EQ(*stored(), "rt-old");

  // A keyring that cannot be read is not "signed out": the token may be there.
  creds.read_error = platform::kLockedCredentialText;
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(),
            "Could not read from the OS keychain: The keyring is locked. Unlock it and try again.");
  EXPECT_EQ(*stored(), "rt-old");
  creds.read_error.clear();
  creds.unavailable = "No bus.";
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(), "No OS keychain available: No bus.");
  EXPECT_EQ(token_requests(), 2u);  // the last two asked nothing
}

// A refresh held up in the keyring (an unlock prompt, a store that hangs)
// does not hold up a sign-out, and what it learns afterwards is not kept.
TEST_F(SignInTest, SignOutDoesNotWaitForARefreshHeldUpByTheKeyring) {
  store("rt-old");
  svc.script({{"path", kTokenPath}, {"body", R"({"access_token":"late","refresh_token":"rt-late"})"}});
  std::atomic<int> reads{0};
  creds.acted = [&](const std::string& op) {
    if (op == "read" && reads++ == 0) held.hold();
  };
  SignIn& s = sign_in();
  auto refreshing = std::async(std::launch::async, [&] { return s.refresh(svc.origin(), kClient); });
  ASSERT_TRUE(held.wait_held());
  auto out = std::async(std::launch::async, [&] { return s.sign_out(svc.origin(), kClient); });
  bool answered = out.wait_for(5s) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the sign-out waited for the refresh";
  EXPECT_TRUE(sign_out_done());
  EXPECT_EQ(svc.requests("/api/auth/oauth2/revoke").size(), 1u);
  held.release();
  auto late = refreshing.get();
  EXPECT_EQ(late.ok() ? "refreshed" : late.error(), "Not signed in.");
  EXPECT_FALSE(stored());  // the renewed token came after the sign-out
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(), "Not signed in.");
}

// The sign-out answers before the keyring does anything; its keyring work goes
// on in the background, bounded as a whole: with every call slower than the
// whole limit, one go makes one call and gives up. It is tried again, and
// finishes once the keyring answers in time.
TEST_F(SignInTest, ASignOutAnswersAtOnceAndItsKeyringWorkIsBoundedAsAWhole) {
  store("rt-old");
  options.sign_out_limit = 100ms;
  options.keyring_retry = 10ms;
  std::atomic<bool> slow{true};
  std::atomic<int> reads{0};
  creds.acted = [&](const std::string& op) {
    if (op == "read" && reads++ == 0) held.hold();
    if (slow) std::this_thread::sleep_for(150ms);
  };
  SignIn& s = sign_in();
  auto out = std::async(std::launch::async, [&] { return s.sign_out(svc.origin(), kClient); });
  ASSERT_TRUE(held.wait_held());
  // The first read is still held: the sign-out has answered all the same.
  EXPECT_EQ(out.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(s.removing_token());
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(), "Not signed in.");
  held.release();
  // Each go is one read past the limit and nothing after it, not even the revocation.
  EXPECT_TRUE(eventually([&] { return reads >= 3; }));
  EXPECT_EQ(count(creds.removes), 0);
  EXPECT_TRUE(svc.requests("/api/auth/oauth2/revoke").empty());
  EXPECT_TRUE(s.removing_token());
  slow = false;
  EXPECT_TRUE(sign_out_done());
  EXPECT_FALSE(stored());
  ASSERT_EQ(svc.requests("/api/auth/oauth2/revoke").size(), 1u);
  EXPECT_NE(svc.requests("/api/auth/oauth2/revoke")[0]["body"].get<std::string>().find("token=rt-old&"),
            std::string::npos);
}

// A refresh held in the keyring across a sign-out and a new sign-in: whatever
// the service then answers it, the new sign-in's token stays.
TEST_F(SignInTest, ARefreshThatOutlivesASignOutAndSignInLeavesTheNewToken) {
  struct Case {
    std::string name;
    json answer;  // to the held refresh's token request
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no new refresh token", {{"body", R"({"access_token":"late"})"}}, "Not signed in."},
      {"the old token refused for good",
       {{"status", 400}, {"body", R"({"error":"invalid_grant"})"}},
       R"(Quorvia refused the sign-in (400 Bad Request): {"error":"invalid_grant"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeCredentialStore keyring;
    keyring.put(kCredentialService, kCredentialAccount, "rt-old");
    HeldCall read;
    std::atomic<int> reads{0};
    keyring.acted = [&](const std::string& op) {
      if (op == "read" && reads++ == 0) read.hold();
    };
    SignInOptions o;
    o.ports = {testing::unused_port()};
    o.callback_wait = 5s;
    SignIn s(keyring, http, browser, events, svc.origin(), o);
    auto refreshing = std::async(std::launch::async, [&] { return s.refresh(svc.origin(), kClient); });
    ASSERT_TRUE(read.wait_held());
    ASSERT_TRUE(s.sign_out(svc.origin(), kClient));
    ASSERT_TRUE(eventually([&] { return !s.removing_token(); }));
    auto again = s.login(svc.origin(), kClient);
    browser.join();
    ASSERT_TRUE(again.ok()) << again.error();
    auto fresh = keyring.get(kCredentialService, kCredentialAccount);
    ASSERT_TRUE(fresh);
    json answer = c.answer;
    answer["path"] = kTokenPath;
    svc.script(answer);
    read.release();
    auto late = refreshing.get();
    EXPECT_EQ(late.ok() ? "refreshed" : late.error(), c.error);
    EXPECT_FALSE(s.removing_token());
    EXPECT_EQ(keyring.get(kCredentialService, kCredentialAccount), fresh);
    EXPECT_EQ(keyring.removes, 1);  // the sign-out's
    // The new sign-in's session is the one answered.
    EXPECT_EQ(s.refresh(svc.origin(), kClient)->access_token, again->access_token);
    std::lock_guard lock(keyring.mu);
    keyring.acted = nullptr;
  }
}

// A sign-in right after a sign-out whose keyring work is still held up: the
// sign-out's removal never comes after the new sign-in's token.
TEST_F(SignInTest, ASignInAfterASignOutKeepsItsToken) {
  store("rt-old");
  creds.acted = [&](const std::string& op) {
    if (op == "read") held.hold();
  };
  SignIn& s = sign_in();
  ASSERT_TRUE(s.sign_out(svc.origin(), kClient));
  ASSERT_TRUE(held.wait_held());
  auto again = std::async(std::launch::async, [&] { return s.login(svc.origin(), kClient); });
  ASSERT_TRUE(eventually([&] { return token_requests() == 1; }));
  // Given the time to store its token, were it to go ahead of the removal.
  (void)again.wait_for(300ms);
  held.release();
  auto session = again.get();
  browser.join();
  ASSERT_TRUE(session.ok()) << session.error();
  ASSERT_TRUE(stored());
  EXPECT_NE(*stored(), "rt-old");
  EXPECT_EQ(count(creds.removes), 0);
  EXPECT_FALSE(s.removing_token());
  EXPECT_EQ(s.refresh(svc.origin(), kClient)->access_token, session->access_token);
}

// The keyring goes away while a refresh rotates the token: the service has
// retired the old one, so the new one is kept in memory, used, and stored by
// itself as soon as the keyring takes it again, without waiting for a refresh.
TEST_F(SignInTest, ARenewedTokenTheKeyringCouldNotTakeIsStoredOnceItCan) {
  options.keyring_retry = 20ms;
  std::string first = granted_refresh_token();
  creds.write_error = "The name org.freedesktop.secrets was not provided by any .service files";
  ::testing::internal::CaptureStderr();
  auto a = sign_in().refresh(svc.origin(), kClient);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("keeping the renewed refresh token in memory: "),
            std::string::npos);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*stored(), first);
  clock += 3600;  // expired: the next refresh asks the service with the kept token
  ::testing::internal::CaptureStderr();
  auto b = sign_in().refresh(svc.origin(), kClient);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE(b->access_token, a->access_token);
  EXPECT_TRUE(eventually([&] { return count(creds.writes) >= 4; }));  // tried again meanwhile
  EXPECT_EQ(*stored(), first);

  set(creds.write_error, "");  // the keyring is back
  ASSERT_TRUE(eventually([&] { return stored() != first; }));
  std::string kept = *stored();
  EXPECT_EQ(token_requests(), 2u);
  clock += 3600;
  ASSERT_TRUE(sign_in().refresh(svc.origin(), kClient).ok());  // the stored one is the live one
  EXPECT_NE(svc.requests(kTokenPath).back()["body"].get<std::string>().find(kept), std::string::npos);
}

// The quit step gives a renewed token that waits for the keyring one more go.
TEST_F(SignInTest, ARenewedTokenIsTriedOnceMoreOnQuit) {
  std::string first = granted_refresh_token();
  creds.write_error = "The keyring is locked. Unlock it and try again.";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sign_in().refresh(svc.origin(), kClient).ok());
  ::testing::internal::GetCapturedStderr();
  set(creds.write_error, "");
  EXPECT_EQ(*stored(), first);  // the next go would be an hour away
  sign_in().finish_keyring_work(5s);
  EXPECT_NE(*stored(), first);
  // Nothing left to do: the quit step does not wait.
  int writes = count(creds.writes);
  sign_in().finish_keyring_work(5s);
  EXPECT_EQ(count(creds.writes), writes);
}

// A refresh stuck in the keyring with a session already in hand holds up no
// other refresh: that one is answered the session at once.
TEST_F(SignInTest, ARefreshStuckInTheKeyringHoldsUpNoOther) {
  granted_refresh_token();
  creds.acted = [&](const std::string& op) {
    if (op == "write") held.hold();
  };
  SignIn& s = sign_in();
  auto writing = std::async(std::launch::async, [&] { return s.refresh(svc.origin(), kClient); });
  ASSERT_TRUE(held.wait_held());
  auto other = std::async(std::launch::async, [&] { return s.refresh(svc.origin(), kClient); });
  bool answered = other.wait_for(5s) == std::future_status::ready;
  held.release();
  ASSERT_TRUE(answered) << "the second refresh waited for the first one's keyring call";
  auto first = writing.get();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(other.get()->access_token, first->access_token);
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(SignInTest, ConcurrentRefreshesRunOneAfterAnother) {
  granted_refresh_token();
  svc.script({{"path", kTokenPath}, {"delayMs", 300}, {"body", R"({"access_token":"only","refresh_token":"rt-2"})"}});
  SignIn& s = sign_in();
  auto a = std::async(std::launch::async, [&] { return s.refresh(svc.origin(), kClient); });
  auto b = std::async(std::launch::async, [&] { return s.refresh(svc.origin(), kClient); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_EQ(ra->access_token, "only");
  EXPECT_EQ(rb->access_token, "only");
  EXPECT_EQ(token_requests(), 1u);
}

TEST_F(SignInTest, UserInfo) {
  std::string at = svc.grant()["access_token"];
  auto info = sign_in().userinfo(svc.origin(), at);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(SignIn::to_json(*info).dump(), R"({"name":"Ada Example","email":"ada@example.test"})");
  EXPECT_EQ(svc.requests("/api/auth/oauth2/userinfo")[0]["headers"]["authorization"], "Bearer " + at);

  EXPECT_EQ(sign_in().userinfo(svc.origin(), "expired").error(), "Quorvia refused the request (401 Unauthorized).");
  svc.script({{"path", "/api/auth/oauth2/userinfo"}, {"body", json::object()}});
  EXPECT_EQ(SignIn::to_json(*sign_in().userinfo(svc.origin(), at)).dump(), R"({"name":null,"email":null})");
  svc.script({{"path", "/api/auth/oauth2/userinfo"}, {"body", "{}"}, {"cutBody", true}});
  EXPECT_EQ(sign_in().userinfo(svc.origin(), at).error().rfind("Unreadable response: ", 0), 0u);
  svc.script({{"path", "/api/auth/oauth2/userinfo"}, {"body", "[1]"}});
  EXPECT_EQ(sign_in().userinfo(svc.origin(), at).error(),
            "Unreadable response: invalid type: sequence, expected struct UserInfo");

  std::string offline_origin = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  SignIn offline(creds, http, browser, events, offline_origin);
  auto unreachable = offline.userinfo(offline_origin, at);
  EXPECT_EQ(unreachable.error().rfind("Could not reach Quorvia: Couldn't connect to server", 0), 0u)
      << unreachable.error();
}

TEST_F(SignInTest, SignOutRevokesAndForgets) {
  auto session = sign_in().login(svc.origin(), kClient);
  browser.join();
  ASSERT_TRUE(session.ok()) << session.error();
  std::string rt = *stored();

  EXPECT_TRUE(sign_in().sign_out(svc.origin(), kClient).ok());
  ASSERT_TRUE(sign_out_done());
  auto revokes = svc.requests("/api/auth/oauth2/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0]["body"], "token=" + rt + "&token_type_hint=refresh_token&client_id=quorvia-desktop");
  EXPECT_FALSE(stored());
  // The token this run stored needed no read to be revoked: the removal was
  // the sign-out's one keyring call.
  EXPECT_EQ(count(creds.reads), 0);
  EXPECT_EQ(count(creds.removes), 1);
  // Cache and token are gone: a refresh has nothing to answer from.
  EXPECT_EQ(sign_in().refresh(svc.origin(), kClient).error(), "Not signed in.");

  // Without a stored token nothing is sent.
  EXPECT_TRUE(sign_in().sign_out(svc.origin(), kClient).ok());
  ASSERT_TRUE(sign_out_done());
  EXPECT_EQ(svc.requests("/api/auth/oauth2/revoke").size(), 1u);
}

TEST_F(SignInTest, SignOutWithTheServiceUnreachableStillForgets) {
  std::string offline_origin = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  SignIn offline(creds, http, browser, events, offline_origin);
  store("rt-old");
  EXPECT_TRUE(offline.sign_out(offline_origin, kClient).ok());
  EXPECT_TRUE(eventually([&] { return !offline.removing_token(); }));
  EXPECT_FALSE(stored());

  store("rt-old");
  svc.script({{"path", "/api/auth/oauth2/revoke"}, {"status", 503}, {"body", "down"}});
  EXPECT_TRUE(sign_in().sign_out(svc.origin(), kClient).ok());
  ASSERT_TRUE(sign_out_done());
  EXPECT_FALSE(stored());
}

TEST_F(SignInTest, TokensGoOnlyToTheConfiguredOrigin) {
  store("rt-secret");
  const std::string other = "https://attacker.example";
  EXPECT_EQ(sign_in().refresh(other, kClient).error(), "Bad Quorvia origin.");
  EXPECT_EQ(sign_in().userinfo(other, "at").error(), "Bad Quorvia origin.");
  EXPECT_EQ(sign_in().sign_out(svc.origin() + "/", kClient).error(), "Bad Quorvia origin.");
  // Nothing is bound, opened or sent for a sign-in with another origin.
  for (const std::string& origin : {other, std::string("file:///etc/hostname#"), svc.origin() + "/x"}) {
    EXPECT_EQ(sign_in().login(origin, kClient).error(), "Bad Quorvia origin.") << origin;
  }
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_EQ(*stored(), "rt-secret");
  EXPECT_TRUE(svc.log().empty());
}

TEST(HasStoredSession, AnswersAndReports) {
  struct Case {
    std::function<void(platform::FakeCredentialStore&)> setup;
    bool want;
    std::string stderr_text;
  };
  const std::vector<Case> cases = {
      {[](auto& c) { c.put(kCredentialService, kCredentialAccount, "rt"); }, true, ""},
      {[](auto&) {}, false, ""},
      {[](auto& c) { c.unavailable = "No bus."; }, false,
       "keychain read failed, treating as signed out: No OS keychain available: No bus.\n"},
      {[](auto& c) { c.read_error = "The item is locked."; }, false,
       "keychain read failed, treating as signed out: The item is locked.\n"},
  };
  for (const auto& c : cases) {
    platform::FakeCredentialStore creds;
    c.setup(creds);
    ::testing::internal::CaptureStderr();
    bool got = has_stored_session(creds);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_EQ(got, c.want);

    // The session probe's question: a failure is no answer at all.
    const std::string failed = "keychain read failed, treating as signed out: ";
    bool failure = !c.stderr_text.empty();
    ::testing::internal::CaptureStderr();
    auto known = stored_session_known(creds);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              failure ? "keychain read failed, keeping the last answer: " + c.stderr_text.substr(failed.size()) : "");
    EXPECT_EQ(known, failure ? std::nullopt : std::optional<bool>(c.want));
  }
}

}  // namespace
}  // namespace qt::auth
