#pragma once
// Reading the service's answers: body text, status text and the two JSON
// records the sign-in receives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/sign_in.h"
#include "platform/result.h"

namespace qt::auth {

// The body as text: a byte-order mark wins, then the Content-Type's charset,
// else UTF-8; bytes that do not decode become U+FFFD.
std::string body_text(std::string_view bytes, std::string_view content_type);

// "400 Bad Request"; "<unknown status code>" stands in for a missing phrase.
std::string status_text(int status);

struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> expires_in;
  std::optional<std::string> scope;
};

// Null counts as absent, unknown keys are skipped; a repeated key, a missing
// access token, an expires_in that is not a 64-bit integer or a wrong type
// is an error. Error texts never quote the values read.
Result<TokenResponse> token_response_from_json(std::string_view text);
Result<UserInfo> user_info_from_json(std::string_view text);

}  // namespace qt::auth
