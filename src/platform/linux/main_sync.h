#pragma once
// Runs `f` on the thread `main` that runs GLib's default main loop and waits
// for its value (any thread; at once when called on `main` itself).
#include <glib.h>

#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace qt::platform {

template <class F>
auto call_on_main_sync(std::thread::id main, F&& f) -> decltype(f()) {
  if (std::this_thread::get_id() == main) return f();
  using R = decltype(f());
  struct Call {
    std::remove_reference_t<F>* f;
    std::promise<R> done;
  } call{&f, {}};
  auto fut = call.done.get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        c->done.set_value((*c->f)());
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  return fut.get();
}

}  // namespace qt::platform
