#pragma once
// Native-messaging frames: a 4-byte length in native byte order, then that
// many bytes of UTF-8 JSON.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qt::bridge {

inline constexpr std::uint32_t kMaxMessageBytes = 65536;

// Reads up to `size` bytes: the count read, 0 at the end of input, <0 on failure.
using ReadFn = std::function<long(char* buf, std::size_t size)>;

enum class FrameStatus {
  frame,       // `body` holds one message
  end,         // input ended (also within a frame) or reading failed
  bad_length,  // 0 or above kMaxMessageBytes; nothing more was read
};

FrameStatus read_frame(const ReadFn& read, std::string& body);

// The length prefix and the bytes, ready to write.
std::string frame(std::string_view body);

// Reads from a file descriptor, retrying on EINTR and waiting when it is
// non-blocking.
ReadFn fd_reader(int fd);

// Writes a whole buffer to a file descriptor; false on failure.
bool write_all(int fd, std::string_view data);

}  // namespace qt::bridge
