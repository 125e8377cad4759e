#include "auth/sign_in.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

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
constexpr const char* kNotSignedIn = "Not signed in.";

int64_t saturating_add(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

bool is_transient(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

}  // namespace

// A sign-in between binding its listener and hearing from the browser.
struct SignIn::Waiting {
  StopSignal stop;
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;  // its listener is gone

  void close() {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
  void wait_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, limit, [this] { return closed; });
  }
};

void SignIn::take_over_waiting(const std::shared_ptr<Waiting>& mine) {
  std::shared_ptr<Waiting> earlier;
  {
    std::lock_guard lock(waiting_mu_);
    earlier = std::exchange(waiting_, mine);
  }
  if (!earlier) return;
  earlier->stop.fire();
  // Its port is free again before this one binds; the wait wakes at once.
  earlier->wait_closed(std::chrono::seconds(2));
}

void SignIn::done_waiting(const std::shared_ptr<Waiting>& mine) {
  mine->close();
  std::lock_guard lock(waiting_mu_);
  if (waiting_ == mine) waiting_.reset();
}

// A refresh that went to the service; later ones wait for its answer.
struct SignIn::Flight {
  std::optional<Result<AuthSession>> answer;
};

SignIn::SignIn(platform::CredentialStore& credentials, platform::HttpClient& http,
               platform::Opener& opener, platform::Events& events, std::string service_origin,
               SignInOptions options)
    : credentials_(credentials), http_(http), opener_(opener), events_(events),
      service_origin_(std::move(service_origin)), options_(std::move(options)) {}

SignIn::~SignIn() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (keeper_.joinable()) keeper_.join();
}

int64_t SignIn::now() const {
  if (options_.now) return options_.now();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : static_cast<int64_t>(secs);
}

Result<std::unique_ptr<platform::CredentialEntry>> SignIn::refresh_token_entry() {
  auto entry = credentials_.entry(kCredentialService, kCredentialAccount);
  if (!entry) return err(kKeychainUnavailableText + entry.error());
  return entry;
}

std::optional<SignIn::Tokens> SignIn::request_tokens(const std::string& origin, const FormPairs& form,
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
  // A service that sends a huge or hugely negative lifetime gets the
  // farthest representable time, not a wrapped one.
  return Tokens{{std::move(tokens->access_token),
                 saturating_add(now(), tokens->expires_in.value_or(kDefaultExpiresIn)),
                 tokens->scope.value_or(kDefaultScope)},
                std::move(tokens->refresh_token)};
}

Status SignIn::store_refresh_token(const std::string& token) {
  auto entry = refresh_token_entry();
  if (!entry) return err(entry.error());
  if (auto written = (*entry)->write(token); !written) return err(kKeychainWriteText + written.error());
  return {};
}

void SignIn::revoke(const std::string& origin, const std::string& client_id, const std::string& token) {
  // Whatever the service answers, the token is forgotten here.
  (void)http_.post_form(origin + "/api/auth/oauth2/revoke",
                        form_encode({{"token", token}, {"token_type_hint", "refresh_token"}, {"client_id", client_id}}));
}

Result<AuthSession> SignIn::login(const std::string& origin, const std::string& client_id) {
  // The code and verifier go only to the configured service, and nothing is
  // opened for another origin.
  if (origin != service_origin_) return err(kBadOrigin);
  std::string verifier = pkce_verifier();
  std::string state = pkce_verifier();

  auto waiting = std::make_shared<Waiting>();
  take_over_waiting(waiting);
  // Declared before the listener, so it runs after the listener is closed on
  // every early return.
  struct Closed {
    SignIn* self;
    std::shared_ptr<Waiting> w;
    ~Closed() { self->done_waiting(w); }
  } closed{this, waiting};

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
                                   options_.connection_deadline, &waiting->stop, kSupersededText);
    done_waiting(waiting);
    if (!received) return err(received.error());
    callback.emplace(std::move(*received));
  } catch (const std::exception& e) {
    return err(std::string("Sign-in task failed: ") + e.what());
  }

  TokenError failure;
  auto tokens = request_tokens(origin,
                               {{"grant_type", "authorization_code"},
                                {"code", callback->code()},
                                {"redirect_uri", loopback->redirect_uri},
                                {"client_id", client_id},
                                {"code_verifier", verifier}},
                               failure);
  // On failure the callback answers the failure page.
  if (!tokens) return err(failure.message);
  {
    std::unique_lock lock(mu_);
    // What a refresh or sign-out under way learns from now on is older than this sign-in.
    ++epoch_;
    if (tokens->refresh_token) {
      Goal before = goal_;
      revoked_.clear();
      uint64_t version = set_goal(Goal::store(*tokens->refresh_token));
      if (auto stored = await_goal(lock, version); !stored) {
        // Whatever was still to do before (a sign-out's removal) is to do again.
        if (goal_version_ == version) {
          set_goal(std::move(before));
          next_attempt_ = std::chrono::steady_clock::now() + options_.keyring_retry;
        }
        return err(stored.error());
      }
    }
    session_ = tokens->session;
  }
  callback->answer(true);
  events_.emit("session-changed", nullptr);
  return tokens->session;
}

Result<AuthSession> SignIn::refresh(const std::string& origin, const std::string& client_id,
                                    const std::optional<std::string>& refused) {
  if (origin != service_origin_) return err(kBadOrigin);
  std::shared_ptr<Flight> flight;
  uint64_t epoch;
  std::optional<std::string> unsaved;
  {
    std::unique_lock lock(mu_);
    if (session_ && refused && session_->access_token == *refused) session_.reset();
    if (session_ && session_->expires_at > now() + kRefreshMargin) return *session_;
    // Signed out, the token not yet gone from the store: it is no session.
    if (goal_.kind == Goal::kRemove) return err(kNotSignedIn);
    if (flight_) {
      // The service is asked once: every refresh meanwhile gets that answer.
      auto joined = flight_;
      changed_.wait(lock, [&] { return joined->answer.has_value(); });
      return *joined->answer;
    }
    flight = flight_ = std::make_shared<Flight>();
    epoch = epoch_;
    // A renewed token the store has not taken yet is the one the service honours.
    if (goal_.kind == Goal::kStore) unsaved = goal_.token;
  }
  std::optional<uint64_t> stored;
  auto answer = run_refresh(origin, client_id, epoch, unsaved, stored);
  std::unique_lock lock(mu_);
  flight->answer = answer;
  if (flight_ == flight) flight_.reset();
  changed_.notify_all();
  if (stored) {
    // The answer stands either way; a token the store did not take is kept in
    // memory and tried again.
    auto done = await_goal(lock, *stored);
    if (!done) std::fprintf(stderr, "keeping the renewed refresh token in memory: %s\n", done.error().c_str());
  }
  return answer;
}

Result<AuthSession> SignIn::run_refresh(const std::string& origin, const std::string& client_id, uint64_t epoch,
                                        const std::optional<std::string>& unsaved, std::optional<uint64_t>& stored) {
  std::string token;
  if (unsaved) {
    token = *unsaved;
  } else {
    auto entry = refresh_token_entry();
    if (!entry) return err(entry.error());
    auto read = (*entry)->read();
    if (!read) {
      if (read.error() == platform::kNoCredentialText) return err(kNotSignedIn);
      // Locked, gone, not answering: the token may well be there.
      return err(kKeychainReadText + read.error());
    }
    token = std::move(*read);
  }

  TokenError failure;
  auto tokens = request_tokens(origin,
                               {{"grant_type", "refresh_token"}, {"refresh_token", token}, {"client_id", client_id}},
                               failure);
  if (!tokens) {
    std::lock_guard lock(mu_);
    // The service will never take this token again: signed out. After a
    // sign-out or sign-in meanwhile, the stored token is theirs, not this one.
    if (failure.definitive && epoch_ == epoch) {
      session_.reset();
      stored = set_goal(Goal::removal());
    }
    return err(failure.message);
  }
  // Too long for any credential store: it can never be kept.
  if (tokens->refresh_token) {
    if (auto size = platform::check_secret_size(*tokens->refresh_token); !size) {
      return err(kKeychainWriteText + size.error());
    }
  }
  std::lock_guard lock(mu_);
  if (epoch_ != epoch) return err(kNotSignedIn);
  session_ = tokens->session;
  // The service has retired the old token: losing this one would sign the
  // person out at the next refresh.
  if (tokens->refresh_token) stored = set_goal(Goal::store(*tokens->refresh_token));
  return tokens->session;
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
  std::lock_guard lock(mu_);
  session_.reset();
  ++epoch_;
  Goal gone = Goal::removal();
  gone.revoke = true;
  gone.origin = origin;
  gone.client_id = client_id;
  if (goal_.kind == Goal::kStore) gone.known.push_back(goal_.token);
  set_goal(std::move(gone));
  return {};
}

bool SignIn::removing_token() const {
  std::lock_guard lock(mu_);
  return goal_.kind == Goal::kRemove;
}

void SignIn::finish_keyring_work(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  if (goal_.kind == Goal::kNone) return;
  uint64_t next = attempts_begun_ + 1;
  next_attempt_ = {};
  changed_.notify_all();
  changed_.wait_for(lock, wait, [&] { return goal_.kind == Goal::kNone || attempts_ended_ >= next || stopping_; });
}

uint64_t SignIn::set_goal(Goal goal) {
  goal_ = std::move(goal);
  next_attempt_ = {};
  ++goal_version_;
  if (!keeper_.joinable() && !stopping_) {
    try {
      keeper_ = std::thread([this] { keep(); });
    } catch (const std::exception& e) {
      // No thread to be had: this goal fails at once; a later one tries again.
      attempted_version_ = goal_version_;
      attempted_ = err(std::string("Could not start the keyring worker: ") + e.what());
    }
  }
  changed_.notify_all();
  return goal_version_;
}

// What the attempt at `version` came to; a goal set since, before that attempt
// was over, is a failure of this one.
Status SignIn::await_goal(std::unique_lock<std::mutex>& lock, uint64_t version) {
  changed_.wait(lock, [&] { return attempted_version_ >= version || stopping_; });
  if (attempted_version_ == version) return attempted_;
  return err(kNotSignedIn);
}

// One goal at a time, in the order they were set: a later sign-in's token is
// never overtaken by an earlier sign-out's removal.
void SignIn::keep() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (goal_.kind == Goal::kNone) {
      changed_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < next_attempt_) {
      changed_.wait_until(lock, next_attempt_);
      continue;
    }
    Goal goal = goal_;
    uint64_t version = goal_version_;
    ++attempts_begun_;
    lock.unlock();
    Status outcome = goal.kind == Goal::kStore ? store_refresh_token(goal.token) : remove_token(goal, version);
    lock.lock();
    ++attempts_ended_;
    attempted_version_ = version;
    attempted_ = outcome;
    if (goal_version_ == version) {
      if (outcome) goal_ = {};
      else next_attempt_ = std::chrono::steady_clock::now() + options_.keyring_retry;
    }
    changed_.notify_all();
  }
}

// Revokes what a sign-out leaves (the tokens known here, then the stored one),
// then removes the stored token. Bounded as a whole by sign_out_limit: nothing
// starts after it, and nothing once another goal was set.
Status SignIn::remove_token(const Goal& goal, uint64_t version) {
  const auto deadline = std::chrono::steady_clock::now() + options_.sign_out_limit;
  auto go_on = [&] {
    std::lock_guard lock(mu_);
    return goal_version_ == version && !stopping_ && std::chrono::steady_clock::now() < deadline;
  };
  auto revoke_once = [&](const std::string& token) {
    {
      std::lock_guard lock(mu_);
      if (std::find(revoked_.begin(), revoked_.end(), token) != revoked_.end()) return;
    }
    revoke(goal.origin, goal.client_id, token);
    std::lock_guard lock(mu_);
    revoked_.push_back(token);
  };
  constexpr const char* kOutOfTime = "The sign-out's keyring work ran out of time.";
  for (const auto& token : goal.known) {
    if (!go_on()) return err(kOutOfTime);
    revoke_once(token);
  }
  if (!go_on()) return err(kOutOfTime);
  auto entry = refresh_token_entry();
  if (!entry) return err(entry.error());
  if (goal.revoke) {
    if (!go_on()) return err(kOutOfTime);
    auto stored = (*entry)->read();
    if (!stored && stored.error() == platform::kNoCredentialText) return {};
    if (stored) {
      if (!go_on()) return err(kOutOfTime);
      revoke_once(*stored);
    }
  }
  if (!go_on()) return err(kOutOfTime);
  auto removed = (*entry)->remove();
  if (removed || removed.error() == platform::kNoCredentialText) return {};
  return err(removed.error());
}

const char* configured_service_origin() { return QT_SERVICE_ORIGIN; }

nlohmann::ordered_json SignIn::to_json(const AuthSession& s) { return auth::to_json(s); }
nlohmann::ordered_json SignIn::to_json(const UserInfo& u) { return auth::to_json(u); }

namespace {

// True or false, or the store's failure.
Result<bool> stored_session(platform::CredentialStore& credentials) {
  auto entry = credentials.entry(kCredentialService, kCredentialAccount);
  if (!entry) return err(kKeychainUnavailableText + entry.error());
  auto stored = (*entry)->read();
  if (stored) return true;
  if (stored.error() == platform::kNoCredentialText) return false;
  return err(stored.error());
}

}  // namespace

bool has_stored_session(platform::CredentialStore& credentials) {
  auto known = stored_session(credentials);
  if (known) return *known;
  std::fprintf(stderr, "keychain read failed, treating as signed out: %s\n", known.error().c_str());
  return false;
}

std::optional<bool> stored_session_known(platform::CredentialStore& credentials) {
  auto known = stored_session(credentials);
  if (known) return *known;
  std::fprintf(stderr, "keychain read failed, keeping the last answer: %s\n", known.error().c_str());
  return std::nullopt;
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
