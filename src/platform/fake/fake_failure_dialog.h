#pragma once
#include <vector>

#include "platform/failure_dialog.h"

namespace qt::platform {

// Records the notices; `shown` decides what show() answers (a display or none).
class FakeFailureDialog : public FailureDialog {
 public:
  bool show(const FailureNotice& notice) override {
    notices.push_back(notice);
    return shown;
  }
  void present() override { ++presented; }

  bool shown = true;
  std::vector<FailureNotice> notices;
  int presented = 0;
};

}  // namespace qt::platform
