#include "bridge/frames.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qt::bridge {
namespace {

// false when the input ended or failed before `size` bytes arrived.
bool read_exact(const ReadFn& read, char* buf, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const long n = read(buf + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FrameStatus read_frame(const ReadFn& read, std::string& body) {
  char prefix[4];
  if (!read_exact(read, prefix, sizeof prefix)) return FrameStatus::end;
  std::uint32_t length = 0;
  std::memcpy(&length, prefix, sizeof length);
  if (length == 0 || length > kMaxMessageBytes) return FrameStatus::bad_length;
  body.resize(length);
  if (!read_exact(read, body.data(), length)) return FrameStatus::end;
  return FrameStatus::frame;
}

std::string frame(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string out(sizeof length, '\0');
  std::memcpy(out.data(), &length, sizeof length);
  out.append(body);
  return out;
}

ReadFn fd_reader(int fd) {
  return [fd](char* buf, std::size_t size) -> long {
    for (;;) {
      const ssize_t n = ::read(fd, buf, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return -1;
    }
  };
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace qt::bridge
