// The Secret Service backend against a real GNOME Keyring (run through
// with_keyring.sh), and its failure without any Secret Service.
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "auth/sign_in.h"
#include "platform/linux/secret_credential.h"

namespace qt::platform {
namespace {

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

}  // namespace
}  // namespace qt::platform
