#pragma once
// In-memory screen capture and encoder. Tests set the picture (or a failure)
// and what the encoder answers; a hook runs inside each capture.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/capture.h"

namespace qt::platform {

class FakeScreenCapture : public ScreenCapture {
 public:
  Result<CapturedImage> capture() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      ++calls;
      hook = during_capture;
    }
    if (hook) hook();
    std::lock_guard lock(mu_);
    if (failure) return err(*failure);
    CapturedImage image;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(pixels);
    image.data = buffer->data();
    image.length = buffer->size();
    image.width = width;
    image.height = height;
    image.pixel_stride = 4;
    image.row_stride = width * 4;
    image.red = 2;
    image.green = 1;
    image.blue = 0;
    image.owner = buffer;
    return image;
  }
  bool available() override { return is_available; }

  // A `w` x `h` picture in blue-green-red-unused order, every pixel (b, g, r).
  void fill(std::size_t w, std::size_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::lock_guard lock(mu_);
    width = w;
    height = h;
    pixels.assign(w * h * 4, 0);
    for (std::size_t i = 0; i < w * h; ++i) {
      pixels[i * 4] = b;
      pixels[i * 4 + 1] = g;
      pixels[i * 4 + 2] = r;
    }
  }

  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0;
  std::optional<std::string> failure;
  std::function<void()> during_capture;
  bool is_available = true;
  int calls = 0;

 private:
  std::mutex mu_;
};

class FakeJpegEncoder : public JpegEncoder {
 public:
  Result<std::vector<std::uint8_t>> encode_rgb(const std::uint8_t*, std::size_t width,
                                               std::size_t height) override {
    ++calls;
    last_width = width;
    last_height = height;
    if (failure) return err(*failure);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }

  std::string bytes = "\xFF\xD8 fake \xFF\xD9";
  std::optional<std::string> failure;
  std::size_t last_width = 0, last_height = 0;
  int calls = 0;
};

}  // namespace qt::platform
