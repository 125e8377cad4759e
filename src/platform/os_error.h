#pragma once
#include <string>

namespace qt {

// The system's text for an errno value in the form the program shows:
// "No such file or directory (os error 2)".
std::string os_error_text(int code);

// os_error_text(errno) for the error of the last failed call.
std::string last_os_error();

}  // namespace qt
