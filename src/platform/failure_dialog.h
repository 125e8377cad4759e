#pragma once
// The window in which a start that cannot go on says why, so that a program
// started from the desktop's menu does not just fail to appear.
#include <memory>
#include <optional>
#include <string>

namespace qt::platform {

struct FailureNotice {
  std::string title;                // the window's title, the product name
  std::string text;                 // the failure as standard error has it
  std::optional<std::string> path;  // the file at fault, when a file is
};

class FailureDialog {
 public:
  virtual ~FailureDialog() = default;
  // Shows the notice and returns once the person has closed it (the main
  // thread, with or without a running loop). False when it could not be
  // shown at all (no display).
  virtual bool show(const FailureNotice& notice) = 0;
  // Brings the notice being shown to the front (a later start of the program
  // while it is up); nothing when none is.
  virtual void present() = 0;
};

}  // namespace qt::platform
