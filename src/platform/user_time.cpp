#include "platform/user_time.h"

#include <atomic>

namespace qt::platform {
namespace {
std::atomic<uint32_t> latest{0};
}

void note_user_time(uint32_t time) {
  if (time) latest = time;
}

uint32_t user_time() { return latest; }

}  // namespace qt::platform
