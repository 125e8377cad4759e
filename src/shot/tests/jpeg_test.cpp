// The screenshot file: written by the real encoder, read back segment by
// segment, and decoded by libjpeg's own decoder.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "platform/linux/x11_capture.h"
#include "platform/testing/temp_dir.h"
#include "shot/encode.h"

namespace qt::shot {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// T.81 Annex K, in natural (row-major) order.
const std::uint8_t K1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const std::uint8_t K2[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// The zigzag sequence as natural indices.
const int ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Tables K.3 to K.6: 16 code counts, then the values.
const Bytes DC_LUMA = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const Bytes DC_CHROMA = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const Bytes AC_LUMA = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d, 0x01, 0x02,
    0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
    0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85,
    0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4,
    0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const Bytes AC_CHROMA = {
    0,    2,    1,    2,    4,    4,    3,    4,    7,    5,    4,    4,    0,    1,    2,    0x77, 0x00, 0x01,
    0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81,
    0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
    0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3,
    0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

Bytes segment(std::uint8_t marker, const Bytes& body) {
  Bytes s = {0xFF, marker, static_cast<std::uint8_t>((body.size() + 2) >> 8),
             static_cast<std::uint8_t>((body.size() + 2) & 0xFF)};
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

Bytes dqt(std::uint8_t id, const std::uint8_t* natural) {
  Bytes body = {id};
  for (int i = 0; i < 64; ++i) body.push_back(natural[ZIGZAG[i]]);
  return segment(0xDB, body);
}

Bytes dht(std::uint8_t class_id, const Bytes& table) {
  Bytes body = {class_id};
  body.insert(body.end(), table.begin(), table.end());
  return segment(0xC4, body);
}

// Everything up to the end of the SOS segment, as the file format fixes it.
Bytes expected_header(std::uint16_t w, std::uint16_t h) {
  Bytes out = {0xFF, 0xD8};
  auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  add(segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  add(segment(0xC0, {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w >> 8),
                     static_cast<std::uint8_t>(w), 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
  add(dqt(0, K1));
  add(dqt(1, K2));
  add(dht(0x00, DC_LUMA));
  add(dht(0x10, AC_LUMA));
  add(dht(0x01, DC_CHROMA));
  add(dht(0x11, AC_CHROMA));
  add(segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
  return out;
}

struct Decoded {
  int width = 0, height = 0, components = 0;
  Bytes rgb;
};

Decoded decode(const Bytes& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);  // a broken file ends the test binary, which fails it
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Decoded d{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), cinfo.num_components, {}};
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * d.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

class JpegFile : public ::testing::Test {
 protected:
  Bytes read(const std::string& name) {
    std::ifstream in(tmp.path() / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  Result<std::string> encode(const HalfImage& image) { return encode_screenshot(tmp.path(), image, *encoder); }

  qt::testing::TempDir tmp{"qt-shot-jpeg"};
  std::shared_ptr<platform::JpegEncoder> encoder = platform::make_jpeg_turbo_encoder();
};

// 9x9, one colour for each of the four 8x8 units once the last column and
// row are repeated into them: so every unit is flat and decodes to its colour.
HalfImage nine_by_nine() {
  HalfImage img{Bytes(9 * 9 * 3), 9, 9};
  const std::uint8_t colours[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {250, 250, 250}};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      int c = (x == 8 ? 1 : 0) + (y == 8 ? 2 : 0);
      for (int k = 0; k < 3; ++k) img.bytes[(y * 9 + x) * 3 + k] = colours[c][k];
    }
  return img;
}

TEST_F(JpegFile, SegmentsAreExactlyTheFileFormat) {
  for (auto [w, h] : {std::pair{1, 1}, {9, 9}, {17, 5}, {960, 540}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    HalfImage img{Bytes(static_cast<std::size_t>(w) * h * 3), static_cast<std::size_t>(w), static_cast<std::size_t>(h)};
    for (std::size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = static_cast<std::uint8_t>(i * 7);
    auto name = encode(img);
    ASSERT_TRUE(name.ok()) << name.error();
    Bytes file = read(*name);
    Bytes head = expected_header(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    ASSERT_GT(file.size(), head.size() + 2);
    ASSERT_EQ(Bytes(file.begin(), file.begin() + head.size()), head);
    // The scan: no marker but the final EOI (every 0xFF is stuffed, so no RST
    // and nothing after the end of the image).
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    ASSERT_EQ(file[file.size() - 1], 0xD9);
    for (std::size_t i = head.size(); i + 2 < file.size(); ++i)
      if (file[i] == 0xFF) {
        ASSERT_EQ(file[i + 1], 0x00) << "marker inside the scan at " << i;
      }
  }
}

TEST_F(JpegFile, DecodesToItsSizeAndColours) {
  auto name = encode(nine_by_nine());
  ASSERT_TRUE(name.ok()) << name.error();
  Decoded d = decode(read(*name));
  EXPECT_EQ(d.width, 9);
  EXPECT_EQ(d.height, 9);
  EXPECT_EQ(d.components, 3);
  HalfImage want = nine_by_nine();
  for (std::size_t i = 0; i < want.bytes.size(); ++i)
    ASSERT_NEAR(d.rgb[i], want.bytes[i], 4) << "pixel " << i / 3 << " channel " << i % 3;
}

TEST_F(JpegFile, NameAndFile) {
  const std::tuple<std::int64_t, std::uint32_t, const char*> names[] = {
      {1700000000, 42, "1700000000-000042.jpg"},    {5, 16777215, "5-16777215.jpg"},
      {0, 0, "0-000000.jpg"},                       {1, 12345678, "1-12345678.jpg"},
      {1, 0xFF00002A, "1-000042.jpg"},
  };
  for (auto [secs, random, want] : names) EXPECT_EQ(shot_file_name(secs, random), want);

  std::int64_t before = epoch_seconds();
  auto name = encode(nine_by_nine());
  ASSERT_TRUE(name.ok()) << name.error();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*name, m, std::regex("([0-9]+)-([0-9]{6,8})\\.jpg")));
  EXPECT_GE(std::stoll(m[1]), before);
  EXPECT_LE(std::stoll(m[2]), 16777215);
  struct stat st{};
  ASSERT_EQ(::stat((tmp.path() / *name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(JpegFile, Failures) {
  EXPECT_EQ(encode({Bytes(11), 2, 2}).error(), "The screenshot could not be encoded.");
  EXPECT_EQ(encode({Bytes(), 0, 5}).error(), "The screenshot could not be encoded.");
  EXPECT_EQ(encode({Bytes(), 5, 0}).error(), "The screenshot could not be encoded.");
  auto wide = encode({Bytes(70000 * 3), 70000, 1});
  ASSERT_FALSE(wide.ok());
  EXPECT_TRUE(wide.error().rfind("The screenshot could not be encoded. ", 0) == 0) << wide.error();
  EXPECT_GT(wide.error().size(), std::string("The screenshot could not be encoded. ").size());
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // The folder is gone: the file system's text.
  auto missing = encode_screenshot(tmp.path() / "gone", nine_by_nine(), *encoder);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qt::shot
