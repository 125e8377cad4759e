#include "auth/noted_credentials.h"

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

}  // namespace
}  // namespace qt::auth
