#include "auth/sign_in.h"

namespace qt::auth {

SignIn::SignIn(platform::CredentialStore& credentials, platform::HttpClient& http,
               platform::Opener& opener, platform::Events& events, std::string service_origin,
               SignInOptions options)
    : credentials_(credentials), http_(http), opener_(opener), events_(events),
      service_origin_(std::move(service_origin)), options_(std::move(options)) {}

Result<AuthSession> SignIn::login(const std::string&, const std::string&) { return err("Not implemented."); }
Result<AuthSession> SignIn::refresh(const std::string&, const std::string&) { return err("Not signed in."); }
Result<UserInfo> SignIn::userinfo(const std::string&, const std::string&) { return err("Not implemented."); }
Status SignIn::sign_out(const std::string&, const std::string&) { return {}; }
bool SignIn::has_session() { return has_stored_session(credentials_); }
nlohmann::ordered_json SignIn::to_json(const AuthSession& s) { return auth::to_json(s); }
nlohmann::ordered_json SignIn::to_json(const UserInfo& u) { return auth::to_json(u); }

bool has_stored_session(platform::CredentialStore&) { return false; }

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
