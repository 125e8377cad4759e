#pragma once
// Desktop entries of the program: the handler of its link scheme in
// $XDG_DATA_HOME/applications and the log-in start in $XDG_CONFIG_HOME/autostart,
// both named "<identifier>.desktop".
#include <string>

#include "platform/result.h"

namespace qt::platform {

// Exec value that starts `exe` with the desktop's field code `code` ("%u", or
// "" for none), quoted as desktop entries want it.
Result<std::string> desktop_exec(const std::string& exe, const std::string& code);

// Also makes it the default handler with `xdg-mime` when that exists; its
// outcome is ignored.
Status write_scheme_handler_entry(const std::string& identifier, const std::string& name, const std::string& scheme,
                                  const std::string& exe);

Result<bool> autostart_entry_enabled(const std::string& identifier);
Status write_autostart_entry(const std::string& identifier, const std::string& name, const std::string& exe);
Status remove_autostart_entry(const std::string& identifier);

}  // namespace qt::platform
