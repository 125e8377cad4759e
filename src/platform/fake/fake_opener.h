#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace qt::platform {

// Records what would have been opened; each call can be made to fail.
class FakeOpener : public Opener {
 public:
  Status open(const std::string& target) override {
    std::lock_guard lock(mu);
    opened.push_back(target);
    if (!open_error.empty()) return err(open_error);
    return {};
  }
  Status spawn(const std::vector<std::string>& argv) override {
    std::lock_guard lock(mu);
    spawned.push_back(argv);
    if (!spawn_error.empty()) return err(spawn_error);
    return {};
  }

  std::mutex mu;
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> spawned;
  std::string open_error;
  std::string spawn_error;
};

}  // namespace qt::platform
