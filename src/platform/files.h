#pragma once
// Writing a whole file safely; failures are the system's text ("... (os error N)").
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qt::platform {

// Writes `content` to a fresh temporary file beside `path` (a new random
// name, created with O_EXCL and O_NOFOLLOW, so no planted file or link is
// ever opened), flushes it and renames it over `path`. A reader sees the old
// content or the new, never a part; a link at `path` is replaced, not
// followed. The file gets `mode` whatever the umask.
Status write_file_atomic(const std::string& path, std::string_view content, mode_t mode = 0600);

}  // namespace qt::platform
