#pragma once
// The Linux tray: a StatusNotifier item (libayatana-appindicator) where the
// session has a StatusNotifier host, else an XEmbed status icon.
#include <memory>

#include "platform/tray.h"

namespace qt::platform {

// Call on the main thread. `identifier` names the StatusNotifier item.
std::shared_ptr<Tray> make_linux_tray(const std::string& identifier);

}  // namespace qt::platform
