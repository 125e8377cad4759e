#include "auth/sign_in.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <optional>

#include "auth/form.h"
#include "auth/loopback.h"
#include "auth/pkce.h"
#include "auth/responses.h"
#include "auth/url_check.h"

namespace qt::auth {
namespace {

constexpr const char* kScope = "time:read time:write offline_access openid profile email";
constexpr const char* kDefaultScope = "time:read time:write";
constexpr int64_t kDefaultExpiresIn = 3600;
constexpr int64_t kRefreshMargin = 60;
constexpr const char* kBadOrigin = "Bad Quorvia origin.";

int64_t saturating_add(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

bool is_transient(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

}  // namespace

SignIn::SignIn(platform::CredentialStore& credentials, platform::HttpClient& http,
               platform::Opener& opener, platform::Events& events, std::string service_origin,
               SignInOptions options)
    : credentials_(credentials), http_(http), opener_(opener), events_(events),
      service_origin_(std::move(service_origin)), options_(std::move(options)) {}

int64_t SignIn::now() const {
  if (options_.now) return options_.now();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : static_cast<int64_t>(secs);
}

Result<std::unique_ptr<platform::CredentialEntry>> SignIn::refresh_token_entry() {
  auto entry = credentials_.entry(kCredentialService, kCredentialAccount);
  if (!entry) return err("No OS keychain available: " + entry.error());
  return entry;
}

std::optional<AuthSession> SignIn::request_tokens(const std::string& origin, const FormPairs& form,
                                                  TokenError& failure) {
  auto response = http_.post_form(origin + "/api/auth/oauth2/token", form_encode(form));
  if (!response) {
    failure = {"Could not reach Quorvia: " + response.error(), false};
    return std::nullopt;
  }
  // A body that broke off reads as empty, as if the service had sent none.
  std::string text = body_text(response->body, response->content_type);
  if (response->status < 200 || response->status > 299) {
    failure = {"Quorvia refused the sign-in (" + status_text(response->status) + "): " + text,
               !is_transient(response->status)};
    return std::nullopt;
  }
  auto tokens = token_response_from_json(text);
  if (!tokens) {
    failure = {"Unreadable token response: " + tokens.error(), false};
    return std::nullopt;
  }
  if (tokens->refresh_token) {
    auto entry = refresh_token_entry();
    if (!entry) {
      failure = {entry.error(), false};
      return std::nullopt;
    }
    if (auto written = (*entry)->write(*tokens->refresh_token); !written) {
      failure = {"Could not write to the OS keychain: " + written.error(), false};
      return std::nullopt;
    }
  }
  // A service that sends a huge or hugely negative lifetime gets the
  // farthest representable time, not a wrapped one.
  return AuthSession{std::move(tokens->access_token),
                     saturating_add(now(), tokens->expires_in.value_or(kDefaultExpiresIn)),
                     tokens->scope.value_or(kDefaultScope)};
}

Result<AuthSession> SignIn::login(const std::string& origin, const std::string& client_id) {
  // The code and verifier go only to the configured service, and nothing is
  // opened for another origin.
  if (origin != service_origin_) return err(kBadOrigin);
  std::string verifier = pkce_verifier();
  std::string state = pkce_verifier();

  auto loopback = bind_loopback(options_.ports);
  if (!loopback) return err(loopback.error());

  std::string authorize = origin + "/api/auth/oauth2/authorize";
  if (!parses_as_url(authorize)) return err(kBadOrigin);
  std::string url = authorize + (authorize.find('?') == std::string::npos ? "?" : "&") +
                    form_encode({{"response_type", "code"},
                                 {"client_id", client_id},
                                 {"redirect_uri", loopback->redirect_uri},
                                 {"scope", kScope},
                                 {"state", state},
                                 {"code_challenge", pkce_challenge(verifier)},
                                 {"code_challenge_method", "S256"}});
  if (auto opened = opener_.open(url); !opened) return err("Could not open your browser: " + opened.error());

  // The browser waits for its page until the exchange is over, so it is told
  // "Signed in" only when the tokens were taken.
  std::optional<Callback> callback;
  try {
    auto received = await_callback(std::move(loopback->listener), state, options_.callback_wait,
                                   options_.connection_deadline);
    if (!received) return err(received.error());
    callback.emplace(std::move(*received));
  } catch (const std::exception& e) {
    return err(std::string("Sign-in task failed: ") + e.what());
  }

  TokenError failure;
  auto session = request_tokens(origin,
                                {{"grant_type", "authorization_code"},
                                 {"code", callback->code()},
                                 {"redirect_uri", loopback->redirect_uri},
                                 {"client_id", client_id},
                                 {"code_verifier", verifier}},
                                failure);
  if (!session) return err(failure.message);  // the callback answers the failure page
  {
    std::lock_guard lock(session_mu_);
    session_ = *session;
  }
  callback->answer(true);
  events_.emit("session-changed", nullptr);
  return *session;
}

Result<AuthSession> SignIn::refresh(const std::string& origin, const std::string& client_id) {
  if (origin != service_origin_) return err(kBadOrigin);
  // Held throughout, so refreshes queue and a waiting one answers the session
  // the one before it cached.
  std::lock_guard lock(session_mu_);
  if (session_ && session_->expires_at > now() + kRefreshMargin) return *session_;

  auto entry = refresh_token_entry();
  if (!entry) return err(entry.error());
  auto stored = (*entry)->read();
  if (!stored) return err("Not signed in.");

  TokenError failure;
  auto session = request_tokens(origin,
                                {{"grant_type", "refresh_token"},
                                 {"refresh_token", *stored},
                                 {"client_id", client_id}},
                                failure);
  if (session) {
    session_ = *session;
    return *session;
  }
  if (failure.definitive) {
    // The service will never take this token again: signed out.
    session_.reset();
    if (auto again = credentials_.entry(kCredentialService, kCredentialAccount)) (void)(*again)->remove();
  }
  return err(failure.message);
}

Result<UserInfo> SignIn::userinfo(const std::string& origin, const std::string& access_token) {
  if (origin != service_origin_) return err(kBadOrigin);
  auto response = http_.get_bearer(origin + "/api/auth/oauth2/userinfo", access_token);
  if (!response) return err("Could not reach Quorvia: " + response.error());
  if (response->status < 200 || response->status > 299) {
    return err("Quorvia refused the request (" + status_text(response->status) + ").");
  }
  if (!response->body_error.empty()) return err("Unreadable response: " + response->body_error);
  auto info = user_info_from_json(body_text(response->body, response->content_type));
  if (!info) return err("Unreadable response: " + info.error());
  return *info;
}

Status SignIn::sign_out(const std::string& origin, const std::string& client_id) {
  if (origin != service_origin_) return err(kBadOrigin);
  {
    std::lock_guard lock(session_mu_);
    session_.reset();
  }
  auto entry = credentials_.entry(kCredentialService, kCredentialAccount);
  if (!entry) return {};
  if (auto stored = (*entry)->read()) {
    // Whatever the service answers, the token is forgotten here.
    (void)http_.post_form(origin + "/api/auth/oauth2/revoke",
                          form_encode({{"token", *stored},
                                       {"token_type_hint", "refresh_token"},
                                       {"client_id", client_id}}));
  }
  (void)(*entry)->remove();
  return {};
}

const char* configured_service_origin() { return QT_SERVICE_ORIGIN; }

nlohmann::ordered_json SignIn::to_json(const AuthSession& s) { return auth::to_json(s); }
nlohmann::ordered_json SignIn::to_json(const UserInfo& u) { return auth::to_json(u); }

bool has_stored_session(platform::CredentialStore& credentials) {
  std::string failure;
  if (auto entry = credentials.entry(kCredentialService, kCredentialAccount); !entry) {
    failure = "No OS keychain available: " + entry.error();
  } else if (auto stored = (*entry)->read()) {
    return true;
  } else {
    failure = stored.error();
  }
  if (failure != platform::kNoCredentialText) {
    std::fprintf(stderr, "keychain read failed, treating as signed out: %s\n", failure.c_str());
  }
  return false;
}

nlohmann::ordered_json to_json(const AuthSession& s) {
  nlohmann::ordered_json j;
  j["access_token"] = s.access_token;
  j["expires_at"] = s.expires_at;
  j["scope"] = s.scope;
  return j;
}

nlohmann::ordered_json to_json(const UserInfo& u) {
  nlohmann::ordered_json j;
  j["name"] = u.name ? nlohmann::ordered_json(*u.name) : nlohmann::ordered_json(nullptr);
  j["email"] = u.email ? nlohmann::ordered_json(*u.email) : nlohmann::ordered_json(nullptr);
  return j;
}

}  // namespace qt::auth
