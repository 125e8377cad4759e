#pragma once
// How deep JSON from outside may nest. Reading, writing and freeing a JSON
// value recurse once per level, so text nested deeper than this is refused
// before it is parsed. Browsers and pages nest far less (Chromium's own
// reader stops at 200).
#include <string_view>

namespace qt::platform {

inline constexpr int kMaxJsonNesting = 512;

// Whether the arrays and objects of `text` nest at most `limit` deep. Text
// that is not JSON may pass; the parser refuses it then.
bool json_nesting_within(std::string_view text, int limit = kMaxJsonNesting);

}  // namespace qt::platform
