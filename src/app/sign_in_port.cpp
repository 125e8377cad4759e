#include "app/sign_in_port.h"

#include <string>
#include <utility>

#include "app/session_probe.h"

namespace qt::app {
namespace {

class SignInAdapter : public commands::SignInPort {
 public:
  explicit SignInAdapter(std::shared_ptr<auth::SignIn> s) : s_(std::move(s)) {}
  commands::Reply login(const core::AppHandle&, const std::string& origin,
                        const std::string& client_id) override {
    auto r = s_->login(origin, client_id);
    if (!r) return err(r.error());
    return auth::SignIn::to_json(*r).dump();
  }
  commands::Reply refresh(const core::AppHandle&, const std::string& origin, const std::string& client_id,
                          const std::optional<std::string>& refused) override {
    auto r = s_->refresh(origin, client_id, refused);
    if (!r) return err(r.error());
    return auth::SignIn::to_json(*r).dump();
  }
  commands::Reply userinfo(const core::AppHandle&, const std::string& origin,
                           const std::string& token) override {
    auto r = s_->userinfo(origin, token);
    if (!r) return err(r.error());
    return auth::SignIn::to_json(*r).dump();
  }
  // Signed out at once, whatever the keyring still has to do: the pages that
  // ask next are told so.
  commands::Reply sign_out(const core::AppHandle& app, const std::string& origin,
                           const std::string& client_id) override {
    auto r = s_->sign_out(origin, client_id);
    if (!r) return err(r.error());
    if (auto probe = app.try_get<SessionProbe>()) probe->note(false);
    return std::string("null");
  }
  // Never waits on the credential store: an answer that differs from this
  // one comes later as "session-changed".
  bool has_session(const core::AppHandle& app) override {
    auto probe = app.try_get<SessionProbe>();
    return probe && probe->recheck();
  }

 private:
  std::shared_ptr<auth::SignIn> s_;
};

}  // namespace

std::shared_ptr<commands::SignInPort> make_sign_in_port(std::shared_ptr<auth::SignIn> sign_in) {
  return std::make_shared<SignInAdapter>(std::move(sign_in));
}

}  // namespace qt::app
