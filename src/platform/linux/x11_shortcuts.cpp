#include "platform/linux/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <xcb/xcb.h>
#undef Status  // Xlib's macro; ours is qt::Status

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/user_time.h"

namespace qt::platform {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

unsigned modifier_of(const std::string& name) {
  static const std::map<std::string, unsigned> mods = {
      {"ctrl", ControlMask},      {"control", ControlMask},   {"cmdorctrl", ControlMask},
      {"commandorcontrol", ControlMask}, {"cmdorcontrol", ControlMask}, {"commandorctrl", ControlMask},
      {"shift", ShiftMask},       {"alt", Mod1Mask},          {"option", Mod1Mask},
      {"super", Mod4Mask},        {"cmd", Mod4Mask},          {"command", Mod4Mask},
      {"meta", Mod4Mask},         {"win", Mod4Mask},
  };
  auto it = mods.find(name);
  return it == mods.end() ? 0 : it->second;
}

// Key names: single characters, the web's key codes ("KeyT", "Digit1",
// "ArrowUp", "Numpad0") and the usual names ("Space", "Enter", "F5").
unsigned long keysym_of(const std::string& token) {
  std::string k = lower(token);
  auto letter = [](char c) -> unsigned long { return XK_a + (c - 'a'); };
  auto digit = [](char c) -> unsigned long { return XK_0 + (c - '0'); };
  if (k.size() == 1) {
    char c = k[0];
    if (c >= 'a' && c <= 'z') return letter(c);
    if (c >= '0' && c <= '9') return digit(c);
  }
  if (k.size() == 4 && k.rfind("key", 0) == 0 && k[3] >= 'a' && k[3] <= 'z') return letter(k[3]);
  if (k.size() == 6 && k.rfind("digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(k[5]))) return digit(k[5]);
  if (k.size() == 7 && k.rfind("numpad", 0) == 0 && std::isdigit(static_cast<unsigned char>(k[6])))
    return XK_KP_0 + (k[6] - '0');
  if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    return 0;
  }
  static const std::map<std::string, unsigned long> named = {
      {"space", XK_space},         {"enter", XK_Return},         {"return", XK_Return},
      {"tab", XK_Tab},             {"escape", XK_Escape},        {"esc", XK_Escape},
      {"backspace", XK_BackSpace}, {"delete", XK_Delete},        {"del", XK_Delete},
      {"insert", XK_Insert},       {"home", XK_Home},            {"end", XK_End},
      {"pageup", XK_Page_Up},      {"pagedown", XK_Page_Down},   {"up", XK_Up},
      {"down", XK_Down},           {"left", XK_Left},            {"right", XK_Right},
      {"arrowup", XK_Up},          {"arrowdown", XK_Down},       {"arrowleft", XK_Left},
      {"arrowright", XK_Right},    {"printscreen", XK_Print},    {"minus", XK_minus},
      {"-", XK_minus},             {"equal", XK_equal},          {"=", XK_equal},
      {"plus", XK_plus},           {"comma", XK_comma},          {",", XK_comma},
      {"period", XK_period},       {".", XK_period},             {"slash", XK_slash},
      {"/", XK_slash},             {"backslash", XK_backslash},  {"\\", XK_backslash},
      {"semicolon", XK_semicolon}, {";", XK_semicolon},          {"quote", XK_apostrophe},
      {"'", XK_apostrophe},        {"bracketleft", XK_bracketleft}, {"[", XK_bracketleft},
      {"bracketright", XK_bracketright}, {"]", XK_bracketright}, {"backquote", XK_grave},
      {"`", XK_grave},             {"numpadadd", XK_KP_Add},     {"numpadsubtract", XK_KP_Subtract},
      {"numpadmultiply", XK_KP_Multiply}, {"numpaddivide", XK_KP_Divide}, {"numpadenter", XK_KP_Enter},
      {"numpaddecimal", XK_KP_Decimal},
  };
  auto it = named.find(k);
  return it == named.end() ? 0 : it->second;
}

constexpr unsigned kModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

class X11Shortcuts : public GlobalShortcuts {
 public:
  explicit X11Shortcuts(Display* dpy) : dpy_(dpy), c_(XGetXCBConnection(dpy)) {
    XSetEventQueueOwner(dpy_, XCBOwnsEventQueue);
    root_ = DefaultRootWindow(dpy_);
    Bool supported = False;
    // Held keys then repeat presses only, so a press reaches the handler once.
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy_, &opcode, &xkb_event_, &error, &major, &minor)) xkb_event_ = -1;
    // An XKB client hears of a new layout only through XKB's own notices.
    if (xkb_event_ >= 0) {
      unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
      XkbSelectEvents(dpy_, XkbUseCoreKbd, mask, mask);
      XFlush(dpy_);
    }
    load_keymap();
    numlock_ = numlock_mask();
    watch_ = g_unix_fd_add(xcb_get_file_descriptor(c_), G_IO_IN, &X11Shortcuts::on_readable, this);
  }
  ~X11Shortcuts() override {
    g_source_remove(watch_);
    for (const auto& [key, reg] : regs_)
      if (reg.code) ungrab(reg.code, reg.acc.modifiers);
    xcb_flush(c_);
    XCloseDisplay(dpy_);
  }

  Status register_shortcut(const std::string& accelerator, Handler handler) override {
    std::lock_guard lock(mu_);
    auto acc = parse_x11_accelerator(accelerator);
    if (!acc) return Error{acc.error()};
    auto key = std::make_pair(acc->modifiers, acc->keysym);
    const std::string shown = readable_accelerator(accelerator);
    if (regs_.count(key)) return err("the shortcut " + shown + " is already registered");
    xcb_keycode_t code = keycode_of(acc->keysym);
    if (code == 0) return err("the key of " + shown + " is not on this keyboard");

    if (int failure = grab(code, acc->modifiers)) {
      drain();
      if (failure == BadAccess) return err("the shortcut " + shown + " is already taken by another program");
      return err("the shortcut " + shown + " could not be registered (X error " + std::to_string(failure) + ")");
    }
    regs_[key] = Reg{*acc, accelerator, code, std::move(handler), false};
    drain();
    return {};
  }

  Status unregister_shortcut(const std::string& accelerator) override {
    std::lock_guard lock(mu_);
    auto acc = parse_x11_accelerator(accelerator);
    if (!acc) return Error{acc.error()};
    auto it = regs_.find({acc->modifiers, acc->keysym});
    if (it == regs_.end()) return {};
    if (it->second.code) ungrab(it->second.code, it->second.acc.modifiers);
    regs_.erase(it);
    drain();
    return {};
  }

  bool is_registered(const std::string& accelerator) const override {
    std::lock_guard lock(mu_);
    auto acc = parse_x11_accelerator(accelerator);
    return acc && regs_.count({acc->modifiers, acc->keysym}) > 0;
  }

 private:
  struct Reg {
    X11Accelerator acc;
    std::string text;        // as registered
    xcb_keycode_t code = 0;  // 0: its key is not on the keyboard now
    Handler handler;
    bool down = false;
  };

  // The server's keyboard mapping, read afresh: Xlib's copy is not kept up to
  // date, since XCB owns the event queue.
  void load_keymap() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    min_code_ = setup->min_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
    keysyms_.clear();
    per_code_ = 0;
    if (!reply) return;
    per_code_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    free(reply);
  }

  // The key that gives `keysym`, looked up column by column as Xlib does; 0 if none.
  xcb_keycode_t keycode_of(unsigned long keysym) const {
    if (per_code_ == 0) return 0;
    size_t codes = keysyms_.size() / per_code_;
    for (size_t col = 0; col < per_code_; ++col)
      for (size_t i = 0; i < codes; ++i)
        if (keysyms_[i * per_code_ + col] == keysym) return static_cast<xcb_keycode_t>(min_code_ + i);
    return 0;
  }

  unsigned numlock_mask() const {
    unsigned mask = 0;
    KeyCode numlock = keycode_of(XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(dpy_);
    if (!map) return 0;
    for (int mod = 0; mod < 8 && numlock; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[mod * map->max_keypermod + k] == numlock) mask = 1u << mod;
    XFreeModifiermap(map);
    return mask;
  }

  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> v = {0, LockMask};
    if (numlock_ && numlock_ != LockMask) {
      v.push_back(numlock_);
      v.push_back(numlock_ | LockMask);
    }
    return v;
  }

  // Grabs the key with every lock variant; the X error code of a refusal
  // (after taking back what was grabbed), else 0.
  int grab(xcb_keycode_t code, unsigned modifiers) {
    std::vector<xcb_void_cookie_t> cookies;
    for (unsigned v : lock_variants())
      cookies.push_back(xcb_grab_key_checked(c_, 0, root_, static_cast<uint16_t>(modifiers | v), code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    int failure = 0;
    for (auto cookie : cookies) {
      if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
        if (!failure) failure = e->error_code;
        free(e);
      }
    }
    if (failure) ungrab(code, modifiers);
    return failure;
  }

  // After a keyboard-mapping change: each shortcut's key may sit elsewhere
  // now, and Num Lock on another modifier. Grabs move to the new keys; one
  // that cannot move is noted, stays registered, and moves back with a later
  // change.
  void regrab() {
    for (auto& [key, reg] : regs_)
      if (reg.code) ungrab(reg.code, reg.acc.modifiers);
    load_keymap();
    numlock_ = numlock_mask();
    for (auto& [key, reg] : regs_) {
      reg.down = false;
      reg.code = keycode_of(reg.acc.keysym);
      if (!reg.code) {
        std::fprintf(stderr, "global shortcut %s: its key is not on the keyboard now\n", reg.text.c_str());
      } else if (int failure = grab(reg.code, reg.acc.modifiers)) {
        std::fprintf(stderr, "global shortcut %s: could not be grabbed after the keyboard changed (X error %d)\n",
                     reg.text.c_str(), failure);
        reg.code = 0;
      }
    }
  }

  bool is_mapping_change(const xcb_generic_event_t* ev) const {
    uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY)
      return reinterpret_cast<const xcb_mapping_notify_event_t*>(ev)->request != XCB_MAPPING_POINTER;
    // XKB's own notices: its byte after the type is the XKB event kind.
    if (xkb_event_ >= 0 && type == xkb_event_) {
      uint8_t kind = reinterpret_cast<const uint8_t*>(ev)[1];
      return kind == XkbNewKeyboardNotify || kind == XkbMapNotify;
    }
    return false;
  }

  // Waits for the server, so the key is free for others when this returns.
  void ungrab(xcb_keycode_t code, unsigned modifiers) {
    for (unsigned v : lock_variants()) xcb_ungrab_key(c_, code, root_, static_cast<uint16_t>(modifiers | v));
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    static_cast<X11Shortcuts*>(self)->drain();
    return G_SOURCE_CONTINUE;
  }

  // Runs the handlers of the queued key events outside the lock's scope
  // here; the lock is recursive, so a handler may register or unregister.
  void drain() {
    std::vector<std::pair<Handler, ShortcutState>> calls;
    {
      std::lock_guard lock(mu_);
      bool remap = false;
      xcb_generic_event_t* ahead = nullptr;  // read past a release
      for (;;) {
        xcb_generic_event_t* ev = ahead ? std::exchange(ahead, nullptr) : xcb_poll_for_event(c_);
        if (!ev) {
          if (!remap) break;
          // Regrabbing reads replies, which may queue further events: poll on.
          remap = false;
          regrab();
          continue;
        }
        uint8_t type = ev->response_type & 0x7f;
        remap = remap || is_mapping_change(ev);
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
          auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
          unsigned mods = k->state & kModifiers;
          bool press = type == XCB_KEY_PRESS;
          if (!press) {
            // Where the server cannot report auto-repeat as repeated presses,
            // a held key comes as a release and a press with one time stamp:
            // neither is the person's.
            ahead = xcb_poll_for_queued_event(c_);
            if (ahead && (ahead->response_type & 0x7f) == XCB_KEY_PRESS) {
              auto* next = reinterpret_cast<xcb_key_press_event_t*>(ahead);
              if (next->detail == k->detail && next->time == k->time) {
                free(ahead);
                ahead = nullptr;
                free(ev);
                continue;
              }
            }
          }
          for (auto& [key, reg] : regs_) {
            if (reg.code != k->detail) continue;
            // The modifiers are often let go first: a release ends whatever
            // shortcut this key started.
            if (press ? reg.acc.modifiers != mods || reg.down : !reg.down) continue;
            reg.down = press;
            // A window this shortcut brings up is presented with its time.
            if (press) note_user_time(k->time);
            calls.emplace_back(reg.handler, press ? ShortcutState::Pressed : ShortcutState::Released);
            break;
          }
        }
        free(ev);
      }
    }
    for (auto& [h, s] : calls)
      if (h) h(s);
  }

  Display* dpy_;
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  unsigned numlock_ = 0;
  int xkb_event_ = -1;  // XKB's first event code; -1 without XKB
  xcb_keycode_t min_code_ = 0;
  size_t per_code_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
  guint watch_ = 0;
  mutable std::recursive_mutex mu_;
  std::map<std::pair<unsigned, unsigned long>, Reg> regs_;
};

}  // namespace

std::string readable_accelerator(const std::string& accelerator) {
  static const std::map<std::string, std::string> names = {
      {"cmdorctrl", "Ctrl"}, {"commandorcontrol", "Ctrl"}, {"cmdorcontrol", "Ctrl"}, {"commandorctrl", "Ctrl"},
      {"cmd", "Super"},      {"command", "Super"},          {"win", "Super"},
  };
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t plus = accelerator.find('+', start);
    std::string token = accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    auto it = names.find(lower(trim(token)));
    out += it == names.end() ? token : it->second;
    if (plus == std::string::npos) return out;
    out += '+';
    start = plus + 1;
  }
}

Result<X11Accelerator> parse_x11_accelerator(const std::string& accelerator) {
  auto fail = [&](const std::string& why) { return err("invalid accelerator `" + accelerator + "`: " + why); };
  X11Accelerator out;
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t plus = accelerator.find('+', start);
    // A "+" right after a separator is the key itself ("Ctrl++").
    if (plus == start && plus != std::string::npos && plus + 1 == accelerator.size()) {
      tokens.push_back("+");
      break;
    }
    tokens.push_back(trim(accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start)));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    bool last = i + 1 == tokens.size();
    if (t.empty()) return fail(last ? "missing key" : "empty part");
    if (!last) {
      unsigned m = modifier_of(lower(t));
      if (!m) return fail("unknown modifier `" + t + "`");
      out.modifiers |= m;
      continue;
    }
    if (modifier_of(lower(t))) return fail("missing key");
    out.keysym = t == "+" ? XK_plus : keysym_of(t);
    if (!out.keysym) return fail("unknown key `" + t + "`");
  }
  return out;
}

Result<std::unique_ptr<GlobalShortcuts>> make_x11_shortcuts() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return err("cannot open the X display");
  return std::unique_ptr<GlobalShortcuts>(std::make_unique<X11Shortcuts>(dpy));
}

}  // namespace qt::platform
