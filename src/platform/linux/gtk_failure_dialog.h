#pragma once
#include <memory>

#include "platform/failure_dialog.h"

namespace qt::platform {

// A GTK dialog: the product's name as its title, the failure and the file at
// fault in text that can be selected and copied, and a Quit button. Opens the
// display itself when the shell never did.
std::unique_ptr<FailureDialog> make_gtk_failure_dialog();

}  // namespace qt::platform
