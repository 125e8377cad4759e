// halve_image on small pictures, as a table of layouts and the values it must give.
#include <gtest/gtest.h>

#include <limits>

#include "shot/halve.h"

namespace qt::shot {
namespace {

// A picture whose channel c of pixel (x, y) is f(x, y, c); other bytes 0xEE.
struct Picture {
  std::vector<std::uint8_t> bytes;
  std::size_t w, h, row, px, r, g, b;
};

template <class F>
Picture make(std::size_t w, std::size_t h, std::size_t row, std::size_t px, std::size_t r, std::size_t g,
             std::size_t b, F f) {
  Picture p{std::vector<std::uint8_t>(h * row, 0xEE), w, h, row, px, r, g, b};
  const std::size_t off[3] = {r, g, b};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) p.bytes[y * row + x * px + off[c]] = f(x, y, c);
  return p;
}

std::uint8_t pattern(std::size_t x, std::size_t y, int c) {
  return static_cast<std::uint8_t>((x * 37 + y * 11 + c * 71) % 256);
}

std::optional<HalfImage> halve(const Picture& p) {
  return halve_image(p.bytes.data(), p.bytes.size(), p.w, p.h, p.row, p.px, p.r, p.g, p.b);
}

TEST(HalveImage, LayoutsGiveTheFlooredAverageAndDropOddEdges) {
  struct Case {
    const char* name;
    std::size_t w, h, row, px, r, g, b;
  } cases[] = {
      {"BGRX as captured, 3x3", 3, 3, 12, 4, 2, 1, 0},
      {"BGRX 5x7", 5, 7, 20, 4, 2, 1, 0},
      {"RGB packed 4x2", 4, 2, 12, 3, 0, 1, 2},
      {"XRGB with padded rows 7x5", 7, 5, 32, 4, 1, 2, 3},
      {"2x2 gives one pixel", 2, 2, 8, 4, 2, 1, 0},
      {"9x3 wide", 9, 3, 36, 4, 2, 1, 0},
      {"eight-byte pixels 5x4", 5, 4, 44, 8, 6, 4, 2},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Picture p = make(k.w, k.h, k.row, k.px, k.r, k.g, k.b, pattern);
    auto out = halve(p);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->width, k.w / 2);
    EXPECT_EQ(out->height, k.h / 2);
    ASSERT_EQ(out->bytes.size(), (k.w / 2) * (k.h / 2) * 3);
    for (std::size_t y = 0; y < k.h / 2; ++y)
      for (std::size_t x = 0; x < k.w / 2; ++x)
        for (int c = 0; c < 3; ++c) {
          unsigned sum = pattern(2 * x, 2 * y, c) + pattern(2 * x + 1, 2 * y, c) + pattern(2 * x, 2 * y + 1, c) +
                         pattern(2 * x + 1, 2 * y + 1, c);
          EXPECT_EQ(out->bytes[(y * (k.w / 2) + x) * 3 + c], sum >> 2) << x << "," << y << " channel " << c;
        }
  }
}

TEST(HalveImage, RoundsDownAndIgnoresTheOddColumnAndRow) {
  // 3x3: the 2x2 block at the top left is 255, 255, 255, 254 in red and
  // 0, 0, 0, 3 in green; the odd column and row are 0 and must not count.
  auto f = [](std::size_t x, std::size_t y, int c) -> std::uint8_t {
    if (x == 2 || y == 2) return 0;
    bool last = x == 1 && y == 1;
    return c == 0 ? (last ? 254 : 255) : c == 1 ? (last ? 3 : 0) : 128;
  };
  auto out = halve(make(3, 3, 12, 4, 2, 1, 0, f));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->bytes, (std::vector<std::uint8_t>{254, 0, 128}));
}

TEST(HalveImage, RefusesWhatItCannotRead) {
  std::vector<std::uint8_t> buf(4096, 0);
  const std::size_t big = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* name;
    std::size_t len, w, h, row, px, r, g, b;
  } cases[] = {
      {"1x1", 4, 1, 1, 4, 4, 2, 1, 0},
      {"1 pixel high", 64, 9, 1, 36, 4, 2, 1, 0},
      {"1 pixel wide", 64, 1, 9, 4, 4, 2, 1, 0},
      {"pixel stride 0", 64, 2, 2, 8, 0, 0, 0, 0},
      {"row stride shorter than a row", 64, 4, 2, 12, 4, 2, 1, 0},
      {"red offset outside the pixel", 64, 2, 2, 8, 4, 4, 1, 0},
      {"blue offset outside the pixel", 64, 2, 2, 8, 3, 0, 1, 3},
      {"one byte short", 15, 2, 2, 8, 4, 2, 1, 0},
      {"row bytes overflow", 4096, big / 2, 2, big, 4, 2, 1, 0},
      {"rows overflow", 4096, 2, big / 4, big / 2, 4, 2, 1, 0},
  };
  for (auto& k : cases)
    EXPECT_FALSE(halve_image(buf.data(), k.len, k.w, k.h, k.row, k.px, k.r, k.g, k.b).has_value()) << k.name;
  // Exactly the bytes needed: the last row need not be padded to the stride.
  EXPECT_TRUE(halve_image(buf.data(), 16 + 8, 2, 2, 16, 4, 2, 1, 0).has_value());
}

TEST(HalveImage, ScreenSizedCaptureHalvesToFloorSizes) {
  std::vector<std::uint8_t> buf(2561u * 1441u * 4u, 7);
  auto out = halve_image(buf.data(), buf.size(), 2561, 1441, 2561 * 4, 4, 2, 1, 0);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->width, 1280u);
  EXPECT_EQ(out->height, 720u);
  EXPECT_EQ(out->bytes.size(), 1280u * 720u * 3u);
}

}  // namespace
}  // namespace qt::shot
