#pragma once
// Sign-in with the Quorvia service: OAuth authorization code with PKCE through
// the default browser and a loopback listener, token refresh, user
// information and sign-out. The refresh token lives in the credential store,
// the access token only in memory.
//
// login, refresh and userinfo block (network, credential store, the wait for
// the browser); callers run them off the main thread. The credential store's
// work of a sign-out, and a renewed token it could not take at once, are left
// to a worker of the sign-in's own, one call at a time and in the order asked.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  // How long one go at a sign-out's work (revoking, removing the token) may
  // take as a whole: no keyring call or revocation starts after it.
  std::chrono::milliseconds sign_out_limit{std::chrono::seconds(20)};
  // How soon keyring work that failed (a renewed token not stored, a token
  // not removed) is tried again.
  std::chrono::milliseconds keyring_retry{std::chrono::seconds(30)};
};

class SignIn {
 public:
  // `service_origin` is the one origin that login, refresh, userinfo and
  // sign-out talk to ("Bad Quorvia origin." for any other).
  SignIn(platform::CredentialStore& credentials, platform::HttpClient& http,
         platform::Opener& opener, platform::Events& events, std::string service_origin,
         SignInOptions options = {});
  // Waits for the keyring call under way, if any; nothing more is tried.
  ~SignIn();
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  // A sign-in still waiting for the browser when a new one starts is ended
  // (kSupersededText, its listener closed first), so an abandoned one never
  // keeps a person from starting again.
  Result<AuthSession> login(const std::string& origin, const std::string& client_id);
  // A sign-out or sign-in while it runs wins: nothing it learned is kept or
  // stored, and it removes nothing. `refused` is an access token the service
  // turned away: a kept session holding it is not answered again, a new one
  // is asked for. A refresh that finds one under way is answered what that
  // one learns; none holds a lock across a call that can wait.
  Result<AuthSession> refresh(const std::string& origin, const std::string& client_id,
                              const std::optional<std::string>& refused = std::nullopt);
  Result<UserInfo> userinfo(const std::string& origin, const std::string& access_token);
  // Answers at once, the session gone from memory; revoking and removing the
  // stored token go on in the background, tried again until done or a new
  // sign-in. Fails only with "Bad Quorvia origin.".
  Status sign_out(const std::string& origin, const std::string& client_id);

  // True while a token in the credential store is no session: from a sign-out
  // (or a refusal for good) until the token is removed or a new sign-in came.
  bool removing_token() const;
  // Gives the keyring work still to do (a renewed token to store, a token to
  // remove) one more go at once, and waits at most `wait` for it.
  void finish_keyring_work(std::chrono::milliseconds wait);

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

  // What the credential store is to come to hold; the keyring worker makes it so.
  struct Goal {
    enum Kind { kNone, kStore, kRemove } kind = kNone;
    std::string token;  // kStore: the token to store
    // kRemove after a sign-out: the tokens to revoke, those known here and
    // the one found in the store.
    bool revoke = false;
    std::vector<std::string> known;
    std::string origin, client_id;

    static Goal store(std::string token) {
      Goal g;
      g.kind = kStore;
      g.token = std::move(token);
      return g;
    }
    static Goal removal() {
      Goal g;
      g.kind = kRemove;
      return g;
    }
  };
  struct Flight;

  int64_t now() const;
  Result<std::unique_ptr<platform::CredentialEntry>> refresh_token_entry();
  // The token request alone; the new refresh token is the caller's to store.
  // Success: the tokens. Failure: TokenError in `failure`.
  std::optional<Tokens> request_tokens(const std::string& origin,
                                       const std::vector<std::pair<std::string, std::string>>& form,
                                       TokenError& failure);
  // Writes the refresh token; the failure's text as request_tokens gives it.
  Status store_refresh_token(const std::string& token);
  void revoke(const std::string& origin, const std::string& client_id, const std::string& token);
  // The refresh that went to the service; `stored` is set to the keyring work it asked for.
  Result<AuthSession> run_refresh(const std::string& origin, const std::string& client_id, uint64_t epoch,
                                  const std::optional<std::string>& unsaved, std::optional<uint64_t>& stored);

  // The keyring worker. set_goal and await_goal are called with mu_ held.
  uint64_t set_goal(Goal goal);
  Status await_goal(std::unique_lock<std::mutex>& lock, uint64_t version);
  void keep();
  Status remove_token(const Goal& goal, uint64_t version);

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

  // Held only for a moment, never over I/O.
  mutable std::mutex mu_;
  std::condition_variable changed_;  // an answer of a flight, an attempt of the keyring worker
  std::optional<AuthSession> session_;  // session_cache
  // Bumped by every sign-in and sign-out: a refresh that saw another count was
  // outrun by them and leaves the session and the store to them.
  uint64_t epoch_ = 0;
  std::shared_ptr<Flight> flight_;  // the refresh under way
  Goal goal_;
  uint64_t goal_version_ = 0;
  uint64_t attempted_version_ = 0;  // the goal the last attempt worked towards
  Status attempted_;                // and how it went
  uint64_t attempts_begun_ = 0, attempts_ended_ = 0;
  std::chrono::steady_clock::time_point next_attempt_{};
  std::vector<std::string> revoked_;  // since the last sign-in
  bool stopping_ = false;
  std::thread keeper_;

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
