#pragma once
// Small managed values of the desktop application that windows, deep links
// and commands share. Set-up registers each of them once.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace qt::core {

// Set once an update was installed in this process; never cleared.
struct UpdateInstalled {
  std::atomic<bool> value{false};
};

// Set while the popover is detached from the tray.
struct DetachState {
  std::atomic<bool> detached{false};
};

// Set while the popover carries the entry-form gutter.
struct FormOpen {
  std::atomic<bool> value{false};
};

// A text held under a lock: the entry form's payload, the pending deep link.
struct LockedText {
  std::mutex mu;
  std::optional<std::string> text;

  std::optional<std::string> copy() {
    std::lock_guard lock(mu);
    return text;
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mu);
    auto out = std::move(text);
    text.reset();
    return out;
  }
  void put(std::optional<std::string> value) {
    std::lock_guard lock(mu);
    text = std::move(value);
  }
};

// The JSON text the web interface built for the entry form; present while
// the form is open. Never parsed on this side.
struct EntryFormPayload : LockedText {};
// The last accepted deep link, as JSON text.
struct PendingLink : LockedText {};

}  // namespace qt::core
