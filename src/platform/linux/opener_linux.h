#pragma once
#include "platform/opener.h"

namespace qt::platform {

// Default handlers through GIO; programs through g_spawn_async with an argv.
class LinuxOpener : public Opener {
 public:
  Status open(const std::string& target) override;
  Status spawn(const std::vector<std::string>& argv) override;
};

}  // namespace qt::platform
