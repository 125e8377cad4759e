#pragma once
// The updater's page operations, behind the grant like every "plugin:" call:
//   "plugin:updater|check" -> null | {rid, version, currentVersion, date, body, rawJson}
//   "plugin:updater|download_and_install" {rid} -> null once installed;
//       meanwhile the calling window gets "updater:progress" events
//       {rid, event: "Started" | "Progress" | "Finished", data}
// Both run on a thread of their own; failures reject with the updater's text.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/events.h"
#include "platform/shell.h"
#include "platform/updater.h"

namespace qt::platform {

class UpdaterPlugin {
 public:
  UpdaterPlugin(std::shared_ptr<Updater> updater, Events& events);
  // False when `request` is not one of the updater's operations.
  bool handle(const InvokeRequest& request, Responder responder);

 private:
  struct State {
    std::shared_ptr<Updater> updater;
    Events* events = nullptr;
    std::mutex mu;
    std::map<int64_t, Update> found;
    int64_t next_rid = 1;
    std::atomic<bool> installing{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace qt::platform
