// Cost of a screenshot and of the scheduler's idle ticks.
//   shot_bench steps N   N screenshots of the whole screen (run it on a
//                        1920x1080 display), each step timed: capture, halve,
//                        encode, write, and the whole capture_screen
//   shot_bench ticks N   N scheduler ticks with screenshots off on a real store
//                        file, as CPU time per tick and per hour of ticks
// scripts/bench-shot.sh sets up the display and runs both.
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/store.h"
#include "platform/linux/x11_activity.h"
#include "platform/linux/x11_capture.h"
#include "platform/testing/temp_dir.h"
#include "shot/capture.h"
#include "shot/encode.h"
#include "shot/halve.h"
#include "shot/scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Paints the root with something like a desktop: flat areas, gradients,
// and a band of fine detail standing in for text.
bool paint_root() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return false;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  int w = s->width_in_pixels, h = s->height_in_pixels;
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, s->root, 0, nullptr);
  std::mt19937 rng(7);
  const int strip = 64;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * strip);
  for (int y0 = 0; y0 < h; y0 += strip) {
    int rows = std::min(strip, h - y0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x) {
        int yy = y0 + y;
        std::uint32_t v;
        if (x < w / 2 && yy < h / 2) v = 0xF0F0F0;                                       // a page
        else if (x >= w / 2 && yy < h / 2) v = ((x * 255 / w) << 16) | ((yy * 255 / h) << 8) | 0x80;  // a photo-like gradient
        else if (yy % 16 < 11 && (rng() & 3) == 0) v = 0x202020;                         // "text"
        else v = 0xFFFFFF;
        px[static_cast<std::size_t>(y) * w + x] = v;
      }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, gc, w, rows, 0, y0, 0, s->root_depth,
                  static_cast<std::uint32_t>(w * rows * 4), reinterpret_cast<const std::uint8_t*>(px.data()));
  }

  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // The connection stays open so the picture is not lost with it.
  return true;
}

struct Stat {
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  double median() {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double mean() {
    double s = 0;
    for (double x : v) s += x;
    return s / v.size();
  }
};

int steps(int n) {
  if (!paint_root()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  qt::testing::TempDir tmp("qt-shot-bench");
  auto services = qt::platform::make_x11_screenshot_services();
  Stat capture, halve, encode, write, whole;
  std::size_t width = 0, height = 0, file_bytes = 0;
  for (int i = 0; i < n + 2; ++i) {
    auto t = Clock::now();
    std::optional<qt::Result<qt::platform::CapturedImage>> held(services->capture->capture());
    auto& img = *held;
    double c_ms = ms_since(t);
    if (!img) {
      std::fprintf(stderr, "capture failed: %s\n", img.error().c_str());
      return 1;
    }
    width = img->width;
    height = img->height;
    t = Clock::now();
    auto half = qt::shot::halve_image(img->data, img->length, img->width, img->height, img->row_stride,
                                      img->pixel_stride, img->red, img->green, img->blue);
    double h_ms = ms_since(t);
    held.reset();  // the capture's buffer goes back before the next capture
    t = Clock::now();
    auto jpeg = services->encoder->encode_rgb(half->bytes.data(), half->width, half->height);
    double e_ms = ms_since(t);
    file_bytes = jpeg->size();
    t = Clock::now();
    {
      std::ofstream out(tmp.path() / "w.jpg", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
    }
    double w_ms = ms_since(t);
    t = Clock::now();
    auto name = qt::shot::capture_screen(tmp.path(), *services);
    double all_ms = ms_since(t);
    if (!name) {
      std::fprintf(stderr, "capture_screen failed: %s\n", name.error().c_str());
      return 1;
    }
    std::filesystem::remove(tmp.path() / *name);
    if (i < 2) continue;  // warm-up
    capture.add(c_ms);
    halve.add(h_ms);
    encode.add(e_ms);
    write.add(w_ms);
    whole.add(all_ms);
  }
  std::printf("screen %zux%zu, file %zu bytes, %d runs (median / mean, ms)\n", width, height, file_bytes, n);
  std::printf("  capture       %6.2f / %6.2f\n", capture.median(), capture.mean());
  std::printf("  halve         %6.2f / %6.2f\n", halve.median(), halve.mean());
  std::printf("  encode        %6.2f / %6.2f\n", encode.median(), encode.mean());
  std::printf("  write         %6.2f / %6.2f\n", write.median(), write.mean());
  std::printf("  whole shot    %6.2f / %6.2f\n", whole.median(), whole.mean());
  return 0;
}

int ticks(int n) {
  qt::testing::TempDir tmp("qt-shot-bench");
  auto conn = qt::db::open_store(tmp.path() / "time.sqlite");
  if (!conn) return 1;
  qt::core::AppHandle app{std::make_shared<qt::core::ManagedState>()};
  auto db = std::make_shared<qt::db::Db>(std::move(*conn));
  app.state->manage(db);
  app.state->manage<qt::platform::ActivityServices>(qt::platform::make_x11_activity_services());
  app.state->manage<qt::platform::ScreenshotServices>(qt::platform::make_x11_screenshot_services());
  {
    auto g = db->lock();
    (void)qt::db::meta_put(g->conn(), "setting:activity_enabled", "1");
    (void)qt::db::meta_put(g->conn(), "setting:activity_shots", "0");
    (void)qt::db::meta_put(g->conn(), "activity_current_app", "code");
  }
  std::int64_t now = 1'700'000'000;
  qt::shot::ShotScheduler scheduler(app, tmp.path(), [&] { return now; });
  now += 30;
  scheduler.tick();  // the first tick prunes; later ones do not
  double cpu0 = cpu_seconds();
  for (int i = 0; i < n; ++i) {
    now += 30;
    scheduler.tick();
  }
  double per_tick = (cpu_seconds() - cpu0) / n;
  std::printf("%d ticks with screenshots off: %.1f us CPU per tick, %.2f ms CPU per hour (120 ticks)\n", n,
              per_tick * 1e6, per_tick * 120 * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "steps") == 0) return steps(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "ticks") == 0) return ticks(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: shot_bench steps N | ticks N\n");
  return 2;
}
