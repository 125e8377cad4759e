#pragma once
// Sign-in with the Quorvia service: OAuth authorization code with PKCE through
// the default browser and a loopback listener, token refresh, user
// information and sign-out. The refresh token lives in the credential store,
// the access token only in memory.
//
// Every method blocks (network, credential store, the wait for the browser);
// callers run them off the main thread.
#include <chrono>
#include <memory>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/credential.h"
#include "platform/events.h"
#include "platform/http.h"
#include "platform/opener.h"
#include "platform/result.h"

namespace qt::auth {

// The credential entry of the refresh token.
inline constexpr const char* kCredentialService = "ai.norvix.quorvia.time";
inline constexpr const char* kCredentialAccount = "refresh_token";

struct AuthSession {
  std::string access_token;
  int64_t expires_at = 0;  // Unix seconds
  std::string scope;
};

struct UserInfo {
  std::optional<std::string> name;
  std::optional<std::string> email;
};

// How the failures that lie with the keychain begin, the store's text after
// them; the web interface knows a keychain failure by these (and keeps its own
// copy of them, which a test holds to these).
inline constexpr const char* kKeychainUnavailableText = "No OS keychain available: ";
inline constexpr const char* kKeychainReadText = "Could not read from the OS keychain: ";
inline constexpr const char* kKeychainWriteText = "Could not write to the OS keychain: ";

// The answer of a sign-in that a newer one ended while it waited for the browser.
inline constexpr const char* kSupersededText = "A newer sign-in took the place of this one.";

// Knobs that tests turn; the defaults are the production values.
struct SignInOptions {
  std::vector<uint16_t> ports{47821, 47822, 47823, 47824};
  std::chrono::milliseconds callback_wait{std::chrono::seconds(300)};
  // How long one connection to the listener may take to send its request line.
  std::chrono::milliseconds connection_deadline{std::chrono::seconds(10)};
  // Unix seconds; the system clock when empty.
  std::function<int64_t()> now;
};

class SignIn {
 public:
  // `service_origin` is the one origin that login, refresh, userinfo and
  // sign-out talk to ("Bad Quorvia origin." for any other).
  SignIn(platform::CredentialStore& credentials, platform::HttpClient& http,
         platform::Opener& opener, platform::Events& events, std::string service_origin,
         SignInOptions options = {});

  // A sign-in still waiting for the browser when a new one starts is ended
  // (kSupersededText, its listener closed first), so an abandoned one never
  // keeps a person from starting again.
  Result<AuthSession> login(const std::string& origin, const std::string& client_id);
  // A sign-out while it runs wins: nothing it learned is kept or stored.
  // `refused` is an access token the service turned away: a kept session
  // holding it is not answered again, a new one is asked for.
  Result<AuthSession> refresh(const std::string& origin, const std::string& client_id,
                              const std::optional<std::string>& refused = std::nullopt);
  Result<UserInfo> userinfo(const std::string& origin, const std::string& access_token);
  // Fails only with "Bad Quorvia origin."; everything after that is swallowed.
  Status sign_out(const std::string& origin, const std::string& client_id);

  static nlohmann::ordered_json to_json(const AuthSession& s);
  static nlohmann::ordered_json to_json(const UserInfo& u);

 private:
  struct TokenError {
    std::string message;
    bool definitive = false;
  };

  struct Tokens {
    AuthSession session;
    std::optional<std::string> refresh_token;  // a new one, when the service sent it
  };

  int64_t now() const;
  Result<std::unique_ptr<platform::CredentialEntry>> refresh_token_entry();
  // The token request alone; the new refresh token is the caller's to store.
  // Success: the tokens. Failure: TokenError in `failure`.
  std::optional<Tokens> request_tokens(const std::string& origin,
                                       const std::vector<std::pair<std::string, std::string>>& form,
                                       TokenError& failure);
  // Writes the refresh token; the failure's text as request_tokens gives it.
  Status store_refresh_token(const std::string& token);
  // Removes the stored refresh token; failures are ignored.
  void forget_stored();
  void revoke(const std::string& origin, const std::string& client_id, const std::string& token);

  struct Waiting;
  // Ends the sign-in waiting for the browser, if any, and makes `mine` it.
  void take_over_waiting(const std::shared_ptr<Waiting>& mine);
  void done_waiting(const std::shared_ptr<Waiting>& mine);

  platform::CredentialStore& credentials_;
  platform::HttpClient& http_;
  platform::Opener& opener_;
  platform::Events& events_;
  std::string service_origin_;
  SignInOptions options_;

  // Refreshes run one after another; a waiting one answers the session the
  // one before it cached. Sign-out never takes this lock: it does not wait
  // for a refresh that hangs in the credential store.
  std::mutex refresh_mu_;
  // Held only for a moment, never over I/O.
  std::mutex session_mu_;
  std::optional<AuthSession> session_;  // session_cache
  uint64_t sign_outs_ = 0;              // a refresh that saw another count was outrun by a sign-out
  // A rotated refresh token the credential store could not take: the one the
  // service now honours, stored again at the next refresh.
  std::optional<std::string> unsaved_refresh_token_;

  std::mutex waiting_mu_;
  std::shared_ptr<Waiting> waiting_;
};

// The service origin of this build (the QT_SERVICE_ORIGIN cache variable),
// for set-up to hand to SignIn.
const char* configured_service_origin();

// True when the credential entry holds a token. A missing entry is false
// silently; any other failure is reported on stderr and is false too. Blocks
// for as long as the credential store takes to answer.
bool has_stored_session(platform::CredentialStore& credentials);
// The same, but a failure is no answer: nothing, with the reason on stderr.
std::optional<bool> stored_session_known(platform::CredentialStore& credentials);

// JSON forms: {"access_token","expires_at","scope"} and {"name","email"}.
nlohmann::ordered_json to_json(const AuthSession& s);
nlohmann::ordered_json to_json(const UserInfo& u);

}  // namespace qt::auth
