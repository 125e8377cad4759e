#pragma once
// The sign-in commands' way into the sign-in module, with the session probe
// kept current by what they do.
#include <memory>

#include "auth/sign_in.h"
#include "commands/sign_in_port.h"

namespace qt::app {

std::shared_ptr<commands::SignInPort> make_sign_in_port(std::shared_ptr<auth::SignIn> sign_in);

}  // namespace qt::app
