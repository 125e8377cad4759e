#pragma once
#include "core/managed.h"

namespace qt::watch {

// Registers an empty CurrentBlockSlot (one registered before stays) and starts
// the sampler on a detached thread; returns at once. Set-up calls it once,
// after the store handle and the ActivityServices are registered. Aborts the
// program when no thread can be started.
void start_activity_watcher(const qt::core::AppHandle& app);

// The sampler thread's body: a tick every 5 seconds, forever.
[[noreturn]] void activity_sampler(qt::core::AppHandle app);

}  // namespace qt::watch
