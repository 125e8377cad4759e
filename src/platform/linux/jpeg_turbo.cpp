// The screenshot file through libjpeg-turbo: baseline JFIF 1.02, no chroma
// subsampling, the example tables of T.81 Annex K unscaled (quality 50), no
// restart markers. The library's error exit becomes an ordinary error.

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/x11_capture.h"

namespace qt::platform {

namespace {

struct ErrorExit {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorExit*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings and trace messages stay quiet: nothing of this is shown or logged.
void on_message(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

// Only plain C values live in this frame, so the long jump skips no destructor.
bool compress(const std::uint8_t* rgb, JDIMENSION width, JDIMENSION height, unsigned char** out,
              unsigned long* size, char* message) {
  jpeg_compress_struct cinfo;
  ErrorExit error;
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = on_error;
  error.mgr.emit_message = on_message;
  error.mgr.output_message = on_output;
  error.message[0] = '\0';
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Quality 50 scales the Annex K tables by 100 %, that is not at all.
  jpeg_set_quality(&cinfo, 50, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.write_Adobe_marker = FALSE;
  cinfo.optimize_coding = FALSE;
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// libjpeg writes the quantisation tables before the frame header; the file
// format puts the frame header (SOF0) first, then DQT, then DHT. Table
// segments may stand anywhere before the scan, so only their order changes.
bool frame_header_first(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  if (in.size() < 4 || in[0] != 0xFF || in[1] != 0xD8) return false;
  struct Segment {
    std::size_t at, len;
    int rank;
  };
  std::vector<Segment> segments;
  std::size_t i = 2;
  while (true) {
    if (i + 4 > in.size() || in[i] != 0xFF) return false;
    std::uint8_t marker = in[i + 1];
    if (marker == 0xDA) break;  // SOS: the scan and the end follow unchanged
    std::size_t len = 2 + (static_cast<std::size_t>(in[i + 2]) << 8 | in[i + 3]);
    if (i + len > in.size()) return false;
    int rank = (marker >= 0xE0 && marker <= 0xEF) ? 0 : marker == 0xC0 ? 1 : marker == 0xDB ? 2 : marker == 0xC4 ? 3 : 4;
    segments.push_back({i, len, rank});
    i += len;
  }
  out.clear();
  out.reserve(in.size());
  out.insert(out.end(), in.begin(), in.begin() + 2);
  for (int rank = 0; rank <= 4; ++rank)
    for (auto& s : segments)
      if (s.rank == rank) out.insert(out.end(), in.begin() + s.at, in.begin() + s.at + s.len);
  out.insert(out.end(), in.begin() + i, in.end());
  return true;
}

class TurboJpeg final : public JpegEncoder {
 public:
  Result<std::vector<std::uint8_t>> encode_rgb(const std::uint8_t* rgb, std::size_t width,
                                               std::size_t height) override {
    if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) return err("Image too large");
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    bool ok = compress(rgb, static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height), &buffer, &size,
                       message);
    std::vector<std::uint8_t> raw;
    if (ok) raw.assign(buffer, buffer + size);
    std::free(buffer);
    if (!ok) return err(message);
    std::vector<std::uint8_t> file;
    if (!frame_header_first(raw, file)) return err("unexpected JPEG header from the encoder");
    return file;
  }
};

}  // namespace

std::shared_ptr<JpegEncoder> make_jpeg_turbo_encoder() { return std::make_shared<TurboJpeg>(); }

}  // namespace qt::platform
