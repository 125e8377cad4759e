#include "platform/linux/x11_conn.h"

#include "platform/utf8.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qt::platform::x11 {

Conn::~Conn() { drop(); }

void Conn::drop() {
  if (c_) xcb_disconnect(c_);
  c_ = nullptr;
  root_ = 0;
  atoms_.clear();
}

bool Conn::ensure() {
  if (c_ && !xcb_connection_has_error(c_)) {
    // Nothing is selected, but the server sends some events to every client
    // (MappingNotify on a layout switch); drop them so they never pile up.
    while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c_)) std::free(ev);
    return true;
  }
  drop();
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  int screen_no = 0;
  xcb_connection_t* c = xcb_connect(display, &screen_no);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  c_ = c;
  root_ = it.data->root;
  return true;
}

xcb_atom_t Conn::atom(const char* name) {
  for (auto& [n, a] : atoms_)
    if (n == name) return a;
  auto cookie = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c_, cookie, nullptr), &std::free);
  xcb_atom_t a = reply ? reply->atom : XCB_NONE;
  // A failed lookup is not cached, so it is asked again on the next use.
  if (a != XCB_NONE) atoms_.emplace_back(name, a);
  return a;
}

xcb_get_property_cookie_t Conn::ask(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                    std::uint32_t max_words) {
  return xcb_get_property(c_, 0, w, prop, type, 0, max_words);
}

bool Conn::take(xcb_get_property_cookie_t cookie, Prop& out) {
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c_, cookie, &error), &std::free);
  std::free(error);  // a vanished window (BadWindow) is just "no property"
  if (!reply || reply->type == XCB_NONE) return false;
  out.type = reply->type;
  out.format = reply->format;
  auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  int len = xcb_get_property_value_length(reply.get());  // in bytes
  out.bytes.assign(data, data + (len > 0 ? len : 0));
  return true;
}

std::uint32_t Conn::first_u32(const Prop& p) {
  if (p.format != 32 || p.bytes.size() < 4) return 0;
  std::uint32_t v;
  std::memcpy(&v, p.bytes.data(), 4);
  return v;
}

std::string Conn::text_of(const Prop& p) {
  if (p.format != 8) return {};
  std::string raw(p.bytes.begin(), p.bytes.end());
  if (p.type == XCB_ATOM_STRING) {
    // ICCCM STRING is Latin-1.
    std::string out;
    for (unsigned char ch : raw) {
      if (ch < 0x80) {
        out += static_cast<char>(ch);
      } else {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    return out;
  }
  return qt::utf8_lossy(raw);
}


std::string clip_utf16_units(const std::string& utf8, std::size_t units) {
  std::size_t used = 0, i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    std::size_t need = len == 4 ? 2 : 1;
    if (used + need > units) break;
    used += need;
    i += len;
  }
  return utf8.substr(0, i);
}

}  // namespace qt::platform::x11
