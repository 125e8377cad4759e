#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace qt {

std::string os_error_text(int code) {
  // strerror in the C locale: the program never calls setlocale for messages.
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace qt
