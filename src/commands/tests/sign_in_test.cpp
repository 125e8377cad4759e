// The sign-in commands run as tasks and answer in the order they finish.
#include <algorithm>
#include <condition_variable>
#include <set>

#include "commands/sign_in_port.h"
#include "commands/tests/fixture.h"
#include "commands/worker_pool.h"

namespace qt::commands::testing {
namespace {

using nlohmann::json;

// Each call blocks until the test releases its origin.
class GatedSignIn : public SignInPort {
 public:
  Reply login(const core::AppHandle&, const std::string& origin, const std::string& client_id) override {
    return gate(origin, R"({"access_token":"a","expires_at":1,"scope":")" + client_id + "\"}");
  }
  Reply refresh(const core::AppHandle&, const std::string& origin, const std::string&,
                const std::optional<std::string>&) override {
    return gate(origin, "{}");
  }
  Reply userinfo(const core::AppHandle&, const std::string& origin, const std::string&) override {
    return gate(origin, R"({"name":null,"email":null})");
  }
  Reply sign_out(const core::AppHandle&, const std::string& origin, const std::string&) override {
    return gate(origin, "null");
  }
  bool has_session(const core::AppHandle&) override { return stored; }

  void release(const std::string& origin) {
    std::lock_guard lock(mu);
    open.insert(origin);
    cv.notify_all();
  }
  bool stored = false;

 private:
  Reply gate(const std::string& origin, std::string answer) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return open.count(origin) > 0; }))
      return err("gate never opened");
    if (origin == "bad") return err("Not signed in.");
    return answer;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> open;
};

// Records the order in which answers arrive.
class OrderLog {
 public:
  std::shared_ptr<Responder> responder(std::string tag) {
    struct R : Responder {
      OrderLog* log;
      std::string tag;
      void answer(std::string text) override { log->add(tag + " " + text); }
      void reject(json value) override { log->add(tag + " ! " + value.get<std::string>()); }
    };
    auto r = std::make_shared<R>();
    r->log = this;
    r->tag = std::move(tag);
    return r;
  }
  void add(std::string line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
    cv.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return lines.size() >= n; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return lines;
  }

 private:
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
};

class SignInCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    state->manage(std::static_pointer_cast<SignInPort>(port));
    state->manage(std::make_shared<WorkerPool>(4));
  }
  bool send(const std::string& name, json args, const std::string& tag) {
    return invoke_handler({name, std::move(args), core::AppHandle{state}, log.responder(tag)});
  }
  void TearDown() override {
    for (auto o : {"one", "two", "three", "bad"}) port->release(o);
  }

  std::shared_ptr<GatedSignIn> port = std::make_shared<GatedSignIn>();
  OrderLog log;
};

TEST_F(SignInCommands, AnswersComeInTheOrderTheTasksFinish) {
  ASSERT_TRUE(send("oauth_login", {{"origin", "one"}, {"clientId", "quorvia-desktop"}}, "login"));
  ASSERT_TRUE(send("oauth_userinfo", {{"origin", "two"}, {"accessToken", "t"}}, "userinfo"));
  ASSERT_TRUE(send("oauth_refresh", {{"origin", "bad"}, {"clientId", "c"}}, "refresh"));
  // The handler returned before any of them answered.
  EXPECT_TRUE(log.snapshot().empty());

  port->release("two");
  ASSERT_TRUE(log.wait_for(1));
  port->release("bad");
  ASSERT_TRUE(log.wait_for(2));
  port->release("one");
  ASSERT_TRUE(log.wait_for(3));
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{
                                R"(userinfo {"name":null,"email":null})",
                                "refresh ! Not signed in.",
                                R"(login {"access_token":"a","expires_at":1,"scope":"quorvia-desktop"})",
                            }));
}

TEST_F(SignInCommands, ArgumentsAreReadInsideTheTask) {
  ASSERT_TRUE(send("oauth_refresh", {{"clientId", "c"}}, "refresh"));
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_EQ(log.snapshot()[0],
            "refresh ! invalid args `origin` for command `oauth_refresh`: command oauth_refresh missing required key origin");
  port->release("three");
  ASSERT_TRUE(send("oauth_sign_out", {{"origin", "three"}, {"clientId", "c"}}, "out"));
  ASSERT_TRUE(log.wait_for(2));
  EXPECT_EQ(log.snapshot()[1], "out null");
}

// Four sign-ins waiting for the browser hold the pool's four threads; a
// fifth sign-in and every other task still run at once.
TEST_F(SignInCommands, WaitingSignInsHoldUpNoOtherTask) {
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(send("oauth_login", {{"origin", "one"}, {"clientId", "c"}}, "waiting"));
  port->release("two");
  ASSERT_TRUE(send("oauth_userinfo", {{"origin", "two"}, {"accessToken", "t"}}, "userinfo"));
  ASSERT_TRUE(send("oauth_login", {{"origin", "two"}, {"clientId", "c"}}, "fifth"));
  ASSERT_TRUE(log.wait_for(2));
  auto lines = log.snapshot();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"(fifth {"access_token":"a","expires_at":1,"scope":"c"})",
                       R"(userinfo {"name":null,"email":null})",
                   }));
  port->release("one");
  ASSERT_TRUE(log.wait_for(6));
}

TEST_F(SignInCommands, HasSessionAnswersInline) {
  EXPECT_EQ(ok("oauth_has_session"), "false");
  port->stored = true;
  EXPECT_EQ(ok("oauth_has_session"), "true");
}

}  // namespace
}  // namespace qt::commands::testing
