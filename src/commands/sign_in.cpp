// The sign-in commands: four tasks and one inline answer.
#include "commands/bodies.h"
#include "commands/dispatch.h"
#include "commands/reply.h"
#include "commands/sign_in_port.h"

namespace qt::commands {

Reply oauth_login(App app, std::string origin, std::string client_id) {
  auto port = app.try_get<SignInPort>();
  if (!port) return err(command_not_available_text("oauth_login"));
  return port->login(app, origin, client_id);
}

Reply oauth_refresh(App app, std::string origin, std::string client_id, std::optional<std::string> refused) {
  auto port = app.try_get<SignInPort>();
  if (!port) return err(command_not_available_text("oauth_refresh"));
  return port->refresh(app, origin, client_id, refused);
}

Reply oauth_userinfo(App app, std::string origin, std::string access_token) {
  auto port = app.try_get<SignInPort>();
  if (!port) return err(command_not_available_text("oauth_userinfo"));
  return port->userinfo(app, origin, access_token);
}

Reply oauth_sign_out(App app, std::string origin, std::string client_id) {
  auto port = app.try_get<SignInPort>();
  if (!port) return err(command_not_available_text("oauth_sign_out"));
  return port->sign_out(app, origin, client_id);
}

Reply oauth_has_session(App app) {
  auto port = app.try_get<SignInPort>();
  if (!port) return err(command_not_available_text("oauth_has_session"));
  return std::string(port->has_session(app) ? "true" : "false");
}

}  // namespace qt::commands
