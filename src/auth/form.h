#pragma once
// application/x-www-form-urlencoded, as browsers write and read it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/utf8.h"

namespace qt::auth {

using qt::is_valid_utf8;
using qt::utf8_lossy;

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=x+y": alphanumerics and "*-._" stay, space becomes "+", all else %XX.
std::string form_encode(const FormPairs& pairs);

// Splits at "&", then at the first "="; "+" is a space and percent escapes
// are decoded (a malformed escape stays as it is); bytes that are not UTF-8
// become U+FFFD. Empty pieces are skipped.
FormPairs form_decode(std::string_view query);

}  // namespace qt::auth
