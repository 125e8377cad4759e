#pragma once
// What the activity watcher asks of the desktop: the application in front,
// the applications with open windows, key and click counts, and idle time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qt::platform {

// One reading of the foreground window. Texts are UTF-8.
struct ForegroundSample {
  std::string app_key;  // executable file name, lower case
  std::string app;      // executable file name less a final ".exe"
  std::string title;    // "" when not asked for or the window has none
};

class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;
  // Nothing when no window is in front, the window is one of this program's,
  // or the owning executable cannot be named. The title is read only when asked.
  virtual std::optional<ForegroundSample> foreground_app(bool with_title) = 0;
  // Names of the applications with a visible, titled top-level window, without
  // repeats, in the order the desktop lists the windows. Failures shorten it.
  virtual std::vector<std::string> open_apps() = 0;
  // Whether this desktop can tell the window in front (and its title) at all.
  virtual bool available() = 0;
};

// Counts key and mouse-button presses on a thread of its own; only counts are
// kept. The counters only grow over the life of the process.
class InputCounter {
 public:
  virtual ~InputCounter() = default;
  virtual std::uint64_t key_count() const = 0;
  virtual std::uint64_t click_count() const = 0;
  // True while the counting thread is listening.
  virtual bool hook_active() const = 0;
  // Starts the counting thread unless one exists; returns at once.
  virtual void start() = 0;
  // Asks a listening thread to end; returns at once.
  virtual void stop() = 0;
  // Whether this desktop lets presses be counted.
  virtual bool available() = 0;
};

class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // Milliseconds since the person's last keyboard or mouse input, or nothing
  // when the desktop cannot tell.
  virtual std::optional<std::uint64_t> idle_ms() = 0;
};

// The three services together, registered once as managed state.
struct ActivityServices {
  std::shared_ptr<ForegroundProbe> probe;
  std::shared_ptr<InputCounter> input;
  std::shared_ptr<IdleSource> idle;
};

// Application name from an executable file name: less a final lower-case
// ".exe" (exact bytes), the whole name otherwise.
inline std::string app_name_of(const std::string& file_name) {
  if (file_name.size() >= 4 && file_name.compare(file_name.size() - 4, 4, ".exe") == 0)
    return file_name.substr(0, file_name.size() - 4);
  return file_name;
}

}  // namespace qt::platform
