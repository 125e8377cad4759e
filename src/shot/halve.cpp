#include "shot/halve.h"

namespace qt::shot {

std::optional<HalfImage> halve_image(const std::uint8_t* bytes, std::size_t length, std::size_t width,
                                     std::size_t height, std::size_t row_stride, std::size_t pixel_stride,
                                     std::size_t red, std::size_t green, std::size_t blue) {
  std::size_t out_w = width / 2, out_h = height / 2;
  if (out_w == 0 || out_h == 0 || pixel_stride == 0) return std::nullopt;
  std::size_t row_bytes = 0, rows_before = 0, needed = 0;
  if (__builtin_mul_overflow(width, pixel_stride, &row_bytes) || row_stride < row_bytes) return std::nullopt;
  if (red >= pixel_stride || green >= pixel_stride || blue >= pixel_stride) return std::nullopt;
  if (__builtin_mul_overflow(height - 1, row_stride, &rows_before) ||
      __builtin_add_overflow(rows_before, row_bytes, &needed) || needed > length || !bytes)
    return std::nullopt;

  HalfImage out;
  out.width = out_w;
  out.height = out_h;
  out.bytes.resize(out_w * out_h * 3);
  std::uint8_t* dst = out.bytes.data();
  const std::size_t offsets[3] = {red, green, blue};
  const std::size_t step = 2 * pixel_stride;
  for (std::size_t y = 0; y < out_h; ++y) {
    const std::uint8_t* top = bytes + 2 * y * row_stride;
    const std::uint8_t* bottom = top + row_stride;
    for (std::size_t x = 0; x < out_w; ++x) {
      for (std::size_t off : offsets) {
        unsigned sum = top[off] + top[pixel_stride + off] + bottom[off] + bottom[pixel_stride + off];
        *dst++ = static_cast<std::uint8_t>(sum >> 2);
      }
      top += step;
      bottom += step;
    }
  }
  return out;
}

}  // namespace qt::shot
