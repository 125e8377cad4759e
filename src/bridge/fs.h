#pragma once
// Small file helpers; failures are the system's text ("... (os error N)").
#include <string>

#include "platform/result.h"

namespace qt::bridge::fs {

// mkdir -p; existing folders are fine.
Status make_dirs(const std::string& path);

// Removes a file; a file that is not there is not an error.
Status remove_file(const std::string& path);

bool exists(const std::string& path);

}  // namespace qt::bridge::fs
