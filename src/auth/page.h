#pragma once
#include <string>

namespace qt::auth {

// The page the browser shows after coming back to the loopback listener.
// The failure page is the same for every failure; the reason goes to the app.
std::string outcome_page(bool success);

}  // namespace qt::auth
