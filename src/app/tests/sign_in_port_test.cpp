// The desktop's sign-in as the pages reach it: the commands, the port over
// the real sign-in module, and the session probe asking the keyring (a fake
// one) as the desktop's does.
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/run.h"
#include "app/sign_in_port.h"
#include "app/tests/fixture.h"
#include "platform/testing/held_call.h"
#include "commands/dispatch.h"
#include "commands/worker_pool.h"

namespace qt::app::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kOrigin = "https://time.quorvia.test";
constexpr const char* kService = "ai.norvix.quorvia.time";
constexpr const char* kAccount = "refresh_token";

// The service's token and revoke endpoints: each token request gets a new
// access token "at-N" (and, rotating, the refresh token "rt-N+1"); every
// request is counted.
class TokenService : public platform::HttpClient {
 public:
  Result<platform::HttpResponse> post_form(const std::string& url, const std::string&) override {
    std::lock_guard lock(mu_);
    if (url.size() >= 6 && url.compare(url.size() - 6, 6, "/token") == 0) {
      ++tokens_;
      json answer = {{"access_token", "at-" + std::to_string(tokens_)}, {"expires_in", 3600}};
      if (rotating) answer["refresh_token"] = "rt-" + std::to_string(tokens_ + 1);
      return platform::HttpResponse{200, "application/json", answer.dump(), ""};
    }
    ++revokes_;
    return platform::HttpResponse{200, "", "", ""};
  }
  Result<platform::HttpResponse> get_bearer(const std::string&, const std::string&) override {
    return err("not here");
  }
  int tokens() {
    std::lock_guard lock(mu_);
    return tokens_;
  }
  int revokes() {
    std::lock_guard lock(mu_);
    return revokes_;
  }
  bool rotating = false;

 private:
  std::mutex mu_;
  int tokens_ = 0, revokes_ = 0;
};

// Holds the keyring's first call of one kind after arm() until release(),
// 10 s at most.
class HeldCall : public qt::testing::HeldCall {
 public:
  void arm(platform::FakeCredentialStore& store, std::string kind) {
    std::lock_guard lock(store.mu);
    store.acted = [this, kind](const std::string& op) {
      if (op != kind || held()) return;
      hold();
    };
  }
};

struct KeyringDesktop : Desktop {
  KeyringDesktop() { asks_the_keyring = true; }
  void SetUp() override {
    Desktop::SetUp();
    auth::SignInOptions o;
    o.keyring_retry = keyring_retry;
    sign_in = std::make_shared<auth::SignIn>(*app.try_get<platform::CredentialStore>(), http, *opener, *shell,
                                             kOrigin, o);
    app.state->manage(sign_in);
    app.state->manage(make_sign_in_port(sign_in));
    app.state->manage(std::make_shared<commands::WorkerPool>(2));
  }
  void TearDown() override {
    held.release();
    {
      std::lock_guard lock(credentials->mu);
      credentials->acted = nullptr;
    }
    Desktop::TearDown();
  }

  // One command as a page calls it: its answer, "! <error>" when it failed,
  // or "no answer" after 5 s.
  std::string call(const std::string& name, json args = json::object()) {
    struct Answer : commands::Responder {
      std::promise<std::string> p;
      void answer(std::string text) override { p.set_value(std::move(text)); }
      void reject(json value) override { p.set_value("! " + value.get<std::string>()); }
    };
    auto answer = std::make_shared<Answer>();
    auto future = answer->p.get_future();
    if (!commands::invoke_handler({name, std::move(args), app, answer})) return "not handled";
    if (future.wait_for(5s) != std::future_status::ready) return "no answer";
    return future.get();
  }
  json args(json more = json::object()) {
    json a = {{"origin", kOrigin}, {"clientId", "quorvia-desktop"}};
    a.update(more);
    return a;
  }
  std::string access_token(const std::string& answer) {
    auto j = json::parse(answer, nullptr, false);
    return j.is_object() ? j.value("access_token", "") : answer;
  }
  // Sets one of the fake keyring's failures under its lock: the sign-in's
  // keyring worker may be at it.
  void set(std::string& error, std::string text) {
    std::lock_guard lock(credentials->mu);
    error = std::move(text);
  }
  // The token has left the keyring and the sign-in has nothing left to do (5 s at most).
  bool eventually_gone() {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
      if (!credentials->get(kService, kAccount) && !sign_in->removing_token()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Signed in, onboarded, started, the popover shown.
  void signed_in_with_the_popover() {
    credentials->put(kService, kAccount, "rt-1");
    seed({{"setting:onboarding_done", "1"}});
    ASSERT_TRUE(start());
    run_workers();
    shell->run_pending();
    ASSERT_TRUE(signed_in(app));
    toggle_main_window(app);
    ASSERT_TRUE(win("main")->visible);
    ASSERT_FALSE(win("welcome"));
    shell->clear_sent();
  }

  std::chrono::milliseconds keyring_retry = 20ms;
  TokenService http;
  std::shared_ptr<auth::SignIn> sign_in;
  HeldCall held;
};

// From the page's "oauth_refresh" through the command table and the port to
// the sign-in: a token the service turned away is not answered again.
TEST_F(KeyringDesktop, ARefusedTokenIsNeverAnsweredAgain) {
  credentials->put(kService, kAccount, "rt-1");
  EXPECT_EQ(access_token(call("oauth_refresh", args())), "at-1");
  EXPECT_EQ(access_token(call("oauth_refresh", args())), "at-1");  // kept
  EXPECT_EQ(http.tokens(), 1);
  EXPECT_EQ(access_token(call("oauth_refresh", args({{"refusedToken", "at-1"}}))), "at-2");
  // An older refused token leaves the newer session be.
  EXPECT_EQ(access_token(call("oauth_refresh", args({{"refusedToken", "at-1"}}))), "at-2");
  EXPECT_EQ(http.tokens(), 2);
}

// A keyring that cannot be read (locked) tells nothing of the session: the
// popover stays, no Welcome opens, nothing is announced. The page's refresh
// is told why, as the popover's note shows it, and the next one after the
// keyring is unlocked goes through.
TEST_F(KeyringDesktop, ALockedKeyringKeepsThePersonSignedIn) {
  signed_in_with_the_popover();
  set(credentials->read_error, platform::kLockedCredentialText);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("oauth_has_session"), "true");
  shell->run_pending();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(signed_in(app));
  EXPECT_TRUE(win("main")->visible);
  EXPECT_FALSE(win("welcome"));
  EXPECT_TRUE(events_named("session-changed").empty());
  EXPECT_EQ(call("oauth_refresh", args()),
            "! Could not read from the OS keychain: The keyring is locked. Unlock it and try again.");
  set(credentials->read_error, "");
  EXPECT_EQ(access_token(call("oauth_refresh", args())), "at-1");
}

// The sign-out is told at once while its keyring work is still held up (the
// token read, its removal not done); the token the keyring still holds
// meanwhile is no session, and goes.
TEST_F(KeyringDesktop, ASignOutIsShownAtOnce) {
  signed_in_with_the_popover();
  late_keyring = true;  // the probe's asks wait for the test, as a slow keyring's do
  held.arm(*credentials, "remove");
  EXPECT_EQ(call("oauth_sign_out", args()), "null");
  ASSERT_TRUE(held.wait_held());
  EXPECT_EQ(call("oauth_has_session"), "false");
  // What the settings page does next.
  shell->emit("session-changed", nullptr);
  shell->run_pending();
  EXPECT_TRUE(win("welcome"));
  EXPECT_FALSE(win("main")->visible);
  // Asked while the token is still stored: signed out all the same.
  answer_asks();
  shell->run_pending();
  EXPECT_FALSE(signed_in(app));
  held.release();
  EXPECT_TRUE(eventually_gone());
  EXPECT_EQ(http.revokes(), 1);
  EXPECT_EQ(call("oauth_has_session"), "false");
  answer_asks();
  EXPECT_FALSE(signed_in(app));
}

// With the keyring locked the sign-out is shown all the same; the token is
// removed once the keyring answers, and until then it signs nobody in.
TEST_F(KeyringDesktop, ASignOutWithTheKeyringLockedIsShownAndFinishedLater) {
  signed_in_with_the_popover();
  set(credentials->read_error, platform::kLockedCredentialText);
  set(credentials->remove_error, platform::kLockedCredentialText);
  EXPECT_EQ(call("oauth_sign_out", args()), "null");
  EXPECT_EQ(call("oauth_has_session"), "false");
  EXPECT_EQ(call("oauth_refresh", args()), "! Not signed in.");
  set(credentials->read_error, "");  // readable, not yet removable
  EXPECT_EQ(call("oauth_has_session"), "false");
  shell->run_pending();
  EXPECT_FALSE(signed_in(app));
  EXPECT_TRUE(events_named("session-changed").empty());
  set(credentials->remove_error, "");
  EXPECT_TRUE(eventually_gone());
  EXPECT_EQ(call("oauth_has_session"), "false");
}

// The keyring took no renewed token and its next go is far off: the quit step
// gives it one more.
struct QuittingDesktop : KeyringDesktop {
  QuittingDesktop() { keyring_retry = std::chrono::hours(1); }
};

TEST_F(QuittingDesktop, TheQuitStepStoresARenewedTokenStillWaiting) {
  credentials->put(kService, kAccount, "rt-1");
  http.rotating = true;
  set(credentials->write_error, platform::kLockedCredentialText);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(access_token(call("oauth_refresh", args())), "at-1");
  ::testing::internal::GetCapturedStderr();
  set(credentials->write_error, "");
  EXPECT_EQ(credentials->get(kService, kAccount), std::optional<std::string>("rt-1"));
  shell->dispatch([this] { shell->exit(0); });
  platform::InvokeHandler invoke = [](const platform::InvokeRequest&, platform::Responder r) {
    r.answer(std::string("null"));
  };
  EXPECT_EQ(run_shell(app, generated_context(), services, {"/usr/bin/quorvia-time"}, invoke, {}), 0);
  EXPECT_EQ(credentials->get(kService, kAccount), std::optional<std::string>("rt-2"));
}

}  // namespace
}  // namespace qt::app::testing
