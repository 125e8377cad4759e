// Key and button presses counted from XInput 2 raw events on the root window,
// on a connection and thread of their own. Only the event type is looked at
// (and the button number, to leave out wheel turns); nothing else is read.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/linux/x11_activity.h"

namespace qt::platform {

namespace {

// Shared between the counter and its detached thread, so either may go first.
struct CounterState {
  std::atomic<std::uint64_t> keys{0};
  std::atomic<std::uint64_t> clicks{0};
  std::atomic<bool> active{false};
  // Token of the listening thread; 0 when none listens or a stop was asked.
  std::atomic<std::uint64_t> listening{0};
  std::atomic<bool> started{false};
  std::atomic<std::uint64_t> next_token{1};
  int wake_fd = -1;

  CounterState() { wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
  ~CounterState() {
    if (wake_fd >= 0) close(wake_fd);
  }
};

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Connects and selects raw presses; nothing when the display or XInput 2.2 is missing.
xcb_connection_t* open_counting_connection(std::uint8_t& xi_opcode) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  int screen_no = 0;
  xcb_connection_t* c = xcb_connect(display, &screen_no);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
  if (!ext || !ext->present) {
    xcb_disconnect(c);
    return nullptr;
  }
  xi_opcode = ext->major_opcode;
  Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr),
      &std::free);
  if (!version || version->major_version < 2 ||
      (version->major_version == 2 && version->minor_version < 2)) {
    xcb_disconnect(c);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t mask;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_input_xi_select_events_checked(c, it.data->root, 1, &mask.head));
  if (error) {
    std::free(error);
    xcb_disconnect(c);
    return nullptr;
  }
  return c;
}

void input_hook_thread(std::shared_ptr<CounterState> s) {
  std::uint8_t xi_opcode = 0;
  if (xcb_connection_t* c = open_counting_connection(xi_opcode)) {
    std::uint64_t token = s->next_token.fetch_add(1);
    s->active.store(true);
    s->listening.store(token);
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {s->wake_fd, POLLIN, 0}};
    while (s->listening.load() == token && !xcb_connection_has_error(c)) {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        if ((ev->response_type & 0x7F) == XCB_GE_GENERIC) {
          auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
          if (ge->extension == xi_opcode) {
            if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS) {
              s->keys.fetch_add(1, std::memory_order_relaxed);
            } else if (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
              // Buttons 4 to 7 are wheel turns, not clicks.
              auto detail = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev)->detail;
              if (detail < 4 || detail > 7) s->clicks.fetch_add(1, std::memory_order_relaxed);
            }
          }
        }
        std::free(ev);
      }
      if (s->listening.load() != token) break;
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        std::uint64_t drained;
        // A wake-up meant for an earlier thread is drained and ignored.
        (void)!read(s->wake_fd, &drained, sizeof drained);
      }
    }
    s->active.store(false);
    std::uint64_t mine = token;
    s->listening.compare_exchange_strong(mine, 0);
    xcb_disconnect(c);
  }
  s->started.store(false);
}

class X11InputCounter final : public InputCounter {
 public:
  X11InputCounter() : s_(std::make_shared<CounterState>()) {}

  std::uint64_t key_count() const override { return s_->keys.load(); }
  std::uint64_t click_count() const override { return s_->clicks.load(); }
  bool hook_active() const override { return s_->active.load(); }

  void start() override {
    if (s_->started.exchange(true)) return;
    try {
      std::thread(input_hook_thread, s_).detach();
    } catch (const std::system_error&) {
      // No thread now; the next tick that wants counting tries again.
      s_->started.store(false);
    }
  }

  void stop() override {
    if (s_->listening.exchange(0) == 0) return;
    std::uint64_t one = 1;
    (void)!write(s_->wake_fd, &one, sizeof one);
  }

  bool available() override {
    std::uint8_t opcode = 0;
    xcb_connection_t* c = open_counting_connection(opcode);
    if (!c) return false;
    xcb_disconnect(c);
    return true;
  }

 private:
  std::shared_ptr<CounterState> s_;
};

}  // namespace

std::shared_ptr<InputCounter> make_x11_input_counter() { return std::make_shared<X11InputCounter>(); }

}  // namespace qt::platform
