#pragma once
#include <string>
#include <vector>

#include "platform/result.h"

namespace qt::platform {

// Opens files and addresses with the desktop's default handler, and starts
// programs from an argument vector (never through a shell).
class Opener {
 public:
  virtual ~Opener() = default;
  // `target` is an absolute file path or a URI. Error: the system's text.
  virtual Status open(const std::string& target) = 0;
  // argv[0] is looked up on PATH when it has no slash. Error: the system's text.
  virtual Status spawn(const std::vector<std::string>& argv) = 0;
};

}  // namespace qt::platform
