// The Secret Service backend against a real GNOME Keyring (run through
// with_keyring.sh, or with_locked_keyring.sh for one that comes up locked),
// and its failure without any Secret Service or with one that hangs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "auth/sign_in.h"
#include "platform/linux/secret_credential.h"

namespace qt::platform {
namespace {

using namespace std::chrono_literals;

// Runs `call`, waiting for it at most `guard`: a call that never comes back
// ends the test run, failed, rather than holding it.
template <class F>
auto within(const std::string& what, F call, std::chrono::seconds guard = 30s) {
  using R = decltype(call());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(call));
  auto answer = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (answer.wait_for(guard) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not come back within %lld s\n", what.c_str(),
                 static_cast<long long>(guard.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  return answer.get();
}

// The items under the program's service and account, whoever stored them.
int stored_items() {
  FILE* out = popen("secret-tool search --all service ai.norvix.quorvia.time account refresh_token 2>&1", "r");
  if (!out) return -1;
  int items = 0;
  char line[512];
  while (std::fgets(line, sizeof line, out)) items += line[0] == '[';
  pclose(out);
  return items;
}

// Ends the keyring daemon that the bus started (it starts it again on the
// next call); true once its name has gone from the bus.
bool end_keyring() {
  const char* script =
      "ask() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "\"org.freedesktop.DBus.$1\" string:org.freedesktop.secrets; }; "
      "pid=$(ask GetConnectionUnixProcessID | awk '/uint32/ {print $2}') && kill \"$pid\" || exit 1; "
      "for i in $(seq 400); do ask NameHasOwner | grep -q false && exit 0; sleep 0.05; done; exit 1";
  return std::system(script) == 0;
}

// Whether the keyring has a prompt up (an object of its own on the bus).
bool prompt_up() {
  return std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets/prompt "
                     "org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q '<node name='") == 0;
}

// Stores a refresh token as another tool does (secret-tool: no schema name,
// unless `schema` gives one).
void tool_store(const std::string& token, const std::string& schema = "") {
  std::string command = "printf %s '" + token + "' | secret-tool store --label=other service " +
                        auth::kCredentialService + " account " + auth::kCredentialAccount +
                        (schema.empty() ? "" : " xdg:schema " + schema);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(SecretCredential, WriteReadReplaceRemove) {
  SecretCredentialStore store;
  auto entry = store.entry(auth::kCredentialService, auth::kCredentialAccount);
  ASSERT_TRUE(entry.ok()) << entry.error();
  auto& e = **entry;
  (void)e.remove();

  EXPECT_EQ(e.read().error(), kNoCredentialText);
  EXPECT_FALSE(auth::has_stored_session(store));

  ASSERT_TRUE(e.write("rt-1").ok());
  ASSERT_TRUE(e.write("rt-2 \xC3\xA9").ok());  // replaces, never adds a second item
  EXPECT_EQ(*e.read(), "rt-2 \xC3\xA9");
  EXPECT_TRUE(auth::has_stored_session(store));

  // Another account under the same service is another entry.
  auto other = store.entry(auth::kCredentialService, "other");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ((*other)->read().error(), kNoCredentialText);

  EXPECT_FALSE(e.write(std::string(1281, 'x')).ok());
  EXPECT_TRUE(e.write(std::string(1280, 'x')).ok());

  EXPECT_TRUE(e.remove().ok());
  EXPECT_EQ(e.remove().error(), kNoCredentialText);
  EXPECT_EQ(e.read().error(), kNoCredentialText);
}

// Items that another tool stored under the program's service and account.
TEST(SecretCredential, OneItemPerServiceAndAccount) {
  SecretCredentialStore store;
  auto entry = store.entry(auth::kCredentialService, auth::kCredentialAccount);
  ASSERT_TRUE(entry.ok()) << entry.error();
  auto& e = **entry;
  (void)e.remove();

  // The first rotation replaces the other tool's item instead of adding one.
  tool_store("rt-outside");
  EXPECT_EQ(*e.read(), "rt-outside");
  ASSERT_TRUE(e.write("rt-rotated").ok());
  EXPECT_EQ(stored_items(), 1);
  EXPECT_EQ(*e.read(), "rt-rotated");
  ASSERT_TRUE(e.remove().ok());
  EXPECT_EQ(stored_items(), 0);

  // Two left behind, as an earlier version's rotation left them: the newer
  // holds the token the service honours, whichever the keyring lists first
  // (its times count seconds).
  tool_store("rt-spent");
  std::time_t first = std::time(nullptr);
  while (std::time(nullptr) == first) std::this_thread::sleep_for(50ms);
  tool_store("rt-current", "ai.norvix.quorvia.time.Credential");
  ASSERT_EQ(stored_items(), 2);
  EXPECT_EQ(*e.read(), "rt-current");
  // A removal takes every one.
  ASSERT_TRUE(e.remove().ok());
  EXPECT_EQ(stored_items(), 0);
}

// The keyring locked behind the program's back: its unlock prompt goes
// unanswered here, so the read gives up at the time limit and says why.
TEST(SecretCredential, ALockedKeyringSaysSo) {
  SecretCredentialStore quick(std::chrono::milliseconds(1500));
  auto entry = quick.entry(auth::kCredentialService, auth::kCredentialAccount);
  ASSERT_TRUE(entry.ok()) << entry.error();
  ASSERT_TRUE((*entry)->write("rt-locked").ok());
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                        "array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null"),
            0);
  auto locked = quick.entry(auth::kCredentialService, auth::kCredentialAccount);
  ASSERT_TRUE(locked.ok()) << locked.error();
  EXPECT_EQ((*locked)->read().error(), kLockedCredentialText);
}

// Registered on its own, run through with_locked_keyring.sh: the bus starts
// the keyring at the first call and it comes up locked, holding "rt-outside"
// as another tool stored it; its prompt is never answered.
TEST(LockedByActivation, SaysLockedWithinTheLimitAndWorksOnceUnlocked) {
  constexpr auto kLimit = 3s;
  SecretCredentialStore store(kLimit);
  auto entry = within("entry", [&] { return store.entry(auth::kCredentialService, auth::kCredentialAccount); });
  ASSERT_TRUE(entry.ok()) << entry.error();
  auto& e = **entry;

  // Each call ends at its limit, an unlock included, and says why.
  const std::pair<const char*, std::function<std::string()>> calls[] = {
      {"read", [&] { return e.read().error(); }},
      {"write", [&] { return e.write("rt-new").error(); }},
      {"remove", [&] { return e.remove().error(); }},
  };
  for (const auto& [name, call] : calls) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(within(name, call), kLockedCredentialText) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLimit + 5s) << name;
  }
  // Locked is no answer to "signed in?", not "signed out".
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(within("session test", [&] { return auth::stored_session_known(store); }), std::nullopt);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(kLockedCredentialText), std::string::npos);

  const char* unlock = std::getenv("QT_UNLOCK_KEYRING");
  ASSERT_NE(unlock, nullptr);
  ASSERT_EQ(std::system(unlock), 0);
  // The same entry finds it open, with the token as it was.
  auto read = within("read after unlock", [&] { return e.read(); });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "rt-outside");
  ASSERT_TRUE(within("write after unlock", [&] { return e.write("rt-rotated"); }).ok());
  EXPECT_EQ(within("read", [&] { return e.read(); }).value(), "rt-rotated");
  EXPECT_EQ(stored_items(), 1);

  // The keyring ends and the bus starts it again, locked. The same store
  // reaches the new one; a read waiting on its prompt is answered as soon as
  // the keyring is unlocked, though the prompt stays up.
  ASSERT_TRUE(end_keyring());
  SecretCredentialStore patient;
  auto again = within("entry after a restart",
                      [&] { return patient.entry(auth::kCredentialService, auth::kCredentialAccount); });
  ASSERT_TRUE(again.ok()) << again.error();
  auto reread = std::async(std::launch::async, [&] { return (*again)->read(); });
  bool up = false;
  for (int i = 0; i < 300 && !(up = prompt_up()); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(up) << "no unlock prompt";
  ASSERT_EQ(std::system(unlock), 0);
  ASSERT_EQ(reread.wait_for(30s), std::future_status::ready);
  auto answer = reread.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "rt-rotated");
}

// Registered on its own with a session bus address that leads nowhere.
TEST(NoSecretService, EntryFailsAndNothingIsStored) {
  SecretCredentialStore store;
  auto entry = store.entry(auth::kCredentialService, auth::kCredentialAccount);
  ASSERT_FALSE(entry.ok());
  EXPECT_FALSE(entry.error().empty());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(auth::has_stored_session(store));
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                "keychain read failed, treating as signed out: No OS keychain available: ", 0),
            0u);
}

// Registered on its own, on a bus whose Secret Service never answers: each
// call gives up at its time limit, and no answer is taken for "signed out".
TEST(HungSecretService, CallsEndAtTheTimeLimit) {
  SecretCredentialStore store(std::chrono::milliseconds(1500));
  auto started = std::chrono::steady_clock::now();
  auto entry = store.entry(auth::kCredentialService, auth::kCredentialAccount);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error(), "The Secret Service did not answer in time.");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(auth::stored_session_known(store), std::nullopt);
  ::testing::internal::GetCapturedStderr();
  // Well within the bus's own 25 s call timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

// The store's own limit is 20 s: a call to a keyring that never answers
// fails by it, not by the bus's 25 s timeout, and not before.
TEST(HungSecretService, TheLimitIsTwentySeconds) {
  SecretCredentialStore store;
  auto started = std::chrono::steady_clock::now();
  auto entry = store.entry(auth::kCredentialService, auth::kCredentialAccount);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error(), "The Secret Service did not answer in time.");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace qt::platform
