#pragma once
// What the sign-in commands call. Set-up registers an implementation over
// the sign-in module as managed state; tests register their own.
#include <optional>
#include <string>

#include "commands/params.h"
#include "core/managed.h"

namespace qt::commands {

class SignInPort {
 public:
  virtual ~SignInPort() = default;
  // These block (browser, network, credential store); they run on the pool.
  // Each answers JSON text (the session, the user information, null) or an error text.
  virtual Reply login(const core::AppHandle& app, const std::string& origin, const std::string& client_id) = 0;
  // `refused`: an access token the service turned away, never answered again.
  virtual Reply refresh(const core::AppHandle& app, const std::string& origin, const std::string& client_id,
                        const std::optional<std::string>& refused) = 0;
  virtual Reply userinfo(const core::AppHandle& app, const std::string& origin, const std::string& access_token) = 0;
  virtual Reply sign_out(const core::AppHandle& app, const std::string& origin, const std::string& client_id) = 0;
  // Whether a refresh token is stored; answered on the caller's thread.
  virtual bool has_session(const core::AppHandle& app) = 0;
};

}  // namespace qt::commands
