#include "shot/halve.h"

namespace qt::shot {

namespace {

// One pass, integer sums; with the pixel stride known at compile time
// (4 as captured, 3 for packed RGB) the loop runs several times faster.
template <std::size_t PS>
void halve_rows(const std::uint8_t* bytes, std::size_t out_w, std::size_t out_h, std::size_t row_stride,
                std::size_t pixel_stride, std::size_t r, std::size_t g, std::size_t b, std::uint8_t* dst) {
  const std::size_t ps = PS ? PS : pixel_stride;
  for (std::size_t y = 0; y < out_h; ++y) {
    const std::uint8_t* top = bytes + 2 * y * row_stride;
    const std::uint8_t* bottom = top + row_stride;
    for (std::size_t x = 0; x < out_w; ++x) {
      dst[0] = static_cast<std::uint8_t>((top[r] + top[ps + r] + bottom[r] + bottom[ps + r]) >> 2);
      dst[1] = static_cast<std::uint8_t>((top[g] + top[ps + g] + bottom[g] + bottom[ps + g]) >> 2);
      dst[2] = static_cast<std::uint8_t>((top[b] + top[ps + b] + bottom[b] + bottom[ps + b]) >> 2);
      dst += 3;
      top += 2 * ps;
      bottom += 2 * ps;
    }
  }
}

}  // namespace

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
  if (pixel_stride == 4)
    halve_rows<4>(bytes, out_w, out_h, row_stride, 4, red, green, blue, dst);
  else if (pixel_stride == 3)
    halve_rows<3>(bytes, out_w, out_h, row_stride, 3, red, green, blue, dst);
  else
    halve_rows<0>(bytes, out_w, out_h, row_stride, pixel_stride, red, green, blue, dst);
  return out;
}

}  // namespace qt::shot
