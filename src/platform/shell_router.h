#pragma once
// What both shells do with a command call before the program sees it: refuse
// pages of other origins, answer the shell's own "plugin:" commands, pass the
// rest to the program's handler.
#include <string>

#include "platform/opener.h"
#include "platform/shell.h"

namespace qt::platform {

// "app://localhost" for the options' scheme and host.
std::string own_origin(const ShellOptions& options);

// True for the addresses pages may open in the default handler.
bool openable_url(const std::string& url);

// Whether events reach the page of `window`: its window may listen.
bool page_may_listen(const ShellOptions& options, const std::string& window);

void route_invoke(Shell& shell, const ShellOptions& options, Opener* opener,
                  const InvokeHandler& handler, const InvokeRequest& request, Responder responder);

}  // namespace qt::platform
