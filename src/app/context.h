#pragma once
// The application context: the compiled-in configuration with the embedded
// web interface, built once at start on a thread with a large stack.
#include <cstddef>

#include "app_config.h"
#include "app/assets.h"
#include "platform/result.h"

namespace qt::app {

inline constexpr size_t kContextStackSize = 8 * 1024 * 1024;

struct ApplicationContext {
  config::AppConfig config;
  const AssetSet* assets = nullptr;
};

ApplicationContext generated_context();

// Runs generated_context on its own 8 MiB thread and waits for it. Errors:
// "unable to create thread with 8MiB stack", or the line saying that the
// context failed during its creation.
Result<ApplicationContext> context_thread();

}  // namespace qt::app
