#include "auth/noted_credentials.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "auth/sign_in.h"
#include "platform/fake/fake_credential.h"

namespace qt::auth {
namespace {

TEST(NotedCredentials, WhatEachOperationShowsOfTheStoredToken) {
  auto inner = std::make_shared<platform::FakeCredentialStore>();
  std::vector<bool> noted;
  NotedCredentialStore store(inner, [&](bool on) { noted.push_back(on); });
  auto entry = [&]() -> std::unique_ptr<platform::CredentialEntry> {
    auto e = store.entry(kCredentialService, kCredentialAccount);
    return std::move(*e);
  };

  EXPECT_FALSE(entry()->read());            // none stored
  EXPECT_TRUE(entry()->write("rt-1"));
  EXPECT_TRUE(entry()->read());
  EXPECT_TRUE(entry()->remove());
  EXPECT_FALSE(entry()->remove());          // none left
  EXPECT_EQ(noted, (std::vector<bool>{false, true, true, false, false}));

  // Failures of the store say nothing about the token.
  noted.clear();
  inner->read_error = inner->write_error = inner->remove_error = "The keyring is locked.";
  EXPECT_FALSE(entry()->read());
  EXPECT_FALSE(entry()->write("rt-2"));
  EXPECT_FALSE(entry()->remove());
  inner->unavailable = "no Secret Service";
  EXPECT_FALSE(store.entry(kCredentialService, kCredentialAccount));
  EXPECT_TRUE(noted.empty());

  // Other entries pass through unremarked.
  inner->unavailable.clear();
  inner->write_error.clear();
  EXPECT_TRUE((*store.entry(kCredentialService, "other"))->write("x"));
  EXPECT_EQ(inner->get(kCredentialService, "other"), std::optional<std::string>("x"));
  EXPECT_TRUE(noted.empty());
}

// A read that the keyring answered ("a token is stored") before a sign-out
// removed the token, but that returns after the removal was noted, must not
// leave the witness at "signed in".
TEST(NotedCredentials, AnAnswerThatReturnsLateIsOlderThanTheNoteBeforeIt) {
  auto inner = std::make_shared<platform::FakeCredentialStore>();
  inner->put(kCredentialService, kCredentialAccount, "rt");
  std::mutex mu;
  std::condition_variable cv;
  bool read_acted = false, removed = false;
  inner->acted = [&](const std::string& op) {
    if (op != "read") return;
    std::unique_lock lock(mu);
    read_acted = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return removed; });
  };
  std::vector<bool> noted;
  NotedCredentialStore store(inner, [&](bool on) { noted.push_back(on); });

  std::thread reader([&] { EXPECT_EQ(*(*store.entry(kCredentialService, kCredentialAccount))->read(), "rt"); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return read_acted; }));
  }
  EXPECT_TRUE((*store.entry(kCredentialService, kCredentialAccount))->remove());
  {
    std::lock_guard lock(mu);
    removed = true;
  }
  cv.notify_all();
  reader.join();
  EXPECT_EQ(noted, std::vector<bool>{false});

  // Calls that do not overlap are all noted.
  EXPECT_TRUE((*store.entry(kCredentialService, kCredentialAccount))->write("rt-2"));
  EXPECT_TRUE((*store.entry(kCredentialService, kCredentialAccount))->read());
  EXPECT_EQ(noted, (std::vector<bool>{false, true, true}));
}

}  // namespace
}  // namespace qt::auth
