#pragma once
// What the screenshots ask of the desktop: one picture of the monitor in
// front, and a JPEG encoder for the halved picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/result.h"

namespace qt::platform {

// A captured picture as the desktop hands it over: `height` rows of `width`
// pixels, each pixel `pixel_stride` bytes with its red, green and blue bytes
// at the given offsets; bytes at other offsets mean nothing.
struct CapturedImage {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t row_stride = 0;
  std::size_t pixel_stride = 0;
  std::size_t red = 0;
  std::size_t green = 0;
  std::size_t blue = 0;
  // Keeps `data` alive (a shared-memory segment, a server reply, a buffer).
  std::shared_ptr<const void> owner;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The whole monitor of the window in front, else the whole screen, clipped
  // to the screen. Fails when there is no display or the server refuses.
  virtual Result<CapturedImage> capture() = 0;
  // Whether this desktop lets the screen be read at all.
  virtual bool available() = 0;
};

class JpegEncoder {
 public:
  virtual ~JpegEncoder() = default;
  // The screenshot file (baseline JFIF 1.02, 4:4:4, the standard tables at
  // quality 50) of `width` x `height` RGB pixels, 3 bytes each, rows top-down
  // with no padding; or the encoder's own description of its failure.
  virtual Result<std::vector<std::uint8_t>> encode_rgb(const std::uint8_t* rgb, std::size_t width,
                                                       std::size_t height) = 0;
};

// Both together, registered once as managed state.
struct ScreenshotServices {
  std::shared_ptr<ScreenCapture> capture;
  std::shared_ptr<JpegEncoder> encoder;
};

}  // namespace qt::platform
