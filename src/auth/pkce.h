#pragma once
// PKCE (RFC 7636, S256) values and the Base64url they are written in.
#include <string>
#include <string_view>

namespace qt::auth {

// Base64url without padding.
std::string base64url(std::string_view bytes);

// 43 characters: Base64url of 32 bytes from the system's CSPRNG. Also the state.
std::string pkce_verifier();

// Base64url of SHA-256 over the verifier's bytes.
std::string pkce_challenge(std::string_view verifier);

}  // namespace qt::auth
