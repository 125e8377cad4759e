#pragma once
// The credential store as the sign-in uses it, with a witness: each
// operation on the refresh token's entry that shows whether a token is
// stored tells `noted` so (a read or write that succeeded: true; a removal,
// or a read or removal that found none: false). Other entries and other
// failures pass through unremarked.
//
// Notes go by the order the calls were made, not the order they return: an
// answer that comes back after a later call's note is older than that note
// and is dropped (a read answered before a removal never outlives it).
#include <functional>
#include <memory>
#include <string>

#include "platform/credential.h"

namespace qt::auth {

class NotedCredentialStore : public platform::CredentialStore {
 public:
  NotedCredentialStore(std::shared_ptr<platform::CredentialStore> inner, std::function<void(bool)> noted);
  Result<std::unique_ptr<platform::CredentialEntry>> entry(const std::string& service,
                                                           const std::string& account) override;
  struct Order;  // the calls' numbering, shared with the entries

 private:
  std::shared_ptr<platform::CredentialStore> inner_;
  std::shared_ptr<Order> order_;
};

}  // namespace qt::auth
