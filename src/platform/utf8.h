#pragma once
#include <string>
#include <string_view>

namespace qt {

// Whether `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each maximal ill-formed subpart replaced by one U+FFFD, as
// browsers decode.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qt
