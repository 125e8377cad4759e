// Cost of the activity sampler on a real store file and the X11 backends.
//   sampler_bench ticks N   run N ticks back to back (for callgrind: one tick's
//                           instructions are the total of Sampler::tick / N)
//   sampler_bench minute S  run the real sampler thread for S seconds and report
//                           the process's CPU time and its share of one core
// Needs a display with a window manager (scripts/bench-sampler.sh sets one up).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "db/store.h"
#include "platform/linux/x11_activity.h"
#include "watch/current_block.h"
#include "watch/db_store.h"
#include "watch/sampler.h"
#include "watch/watcher.h"

namespace {

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A titled window owned by a `sleep` child, made active, so every tick finds
// an application in front and extends one block.
struct Foreground {
  pid_t child = -1;
  xcb_connection_t* c = nullptr;

  bool open() {
    child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl("/bin/sleep", "sleep", "100000", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(100000);
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [&](const char* name) {
      auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
      xcb_atom_t a = r ? r->atom : XCB_NONE;
      std::free(r);
      return a;
    };
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char title[] = "bench - editor";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        sizeof title - 1, title);
    auto pid = static_cast<std::uint32_t>(child);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    xcb_map_window(c, w);
    auto probe = qt::platform::make_x11_foreground_probe();
    for (int i = 0; i < 250; ++i) {
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = w;
      ev.type = atom("_NET_ACTIVE_WINDOW");
      ev.data.data32[0] = 2;
      xcb_send_event(c, 0, screen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&ev));
      xcb_flush(c);
      if (auto s = probe->foreground_app(true); s && s->app_key == "sleep") return true;
      usleep(20000);
    }
    return false;
  }
  void close() {
    if (c) xcb_disconnect(c);
    c = nullptr;
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    child = -1;
  }
  ~Foreground() { close(); }
};

std::shared_ptr<qt::db::Db> open_db(const std::filesystem::path& dir) {
  auto conn = qt::db::open_store(dir / "time.sqlite");
  if (!conn.ok()) {
    std::fprintf(stderr, "store: %s\n", conn.error().c_str());
    std::exit(1);
  }
  auto db = std::make_shared<qt::db::Db>(std::move(*conn));
  auto g = db->lock();
  for (auto [k, v] : {std::pair{"setting:activity_enabled", "1"},
                      {"setting:activity_detail", "titles"},
                      {"setting:activity_input", "1"},
                      {"setting:idle_minutes", "100000"}})
    (void)qt::db::meta_put(g->conn(), k, v);
  return db;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ticks N | minute SECONDS\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  long n = std::atol(argv[2]);
  std::string tmpl = (std::filesystem::temp_directory_path() / "qt-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  std::filesystem::path dir = tmpl;

  Foreground fg;
  if (!fg.open()) {
    std::fprintf(stderr, "no active window: needs a display with a window manager\n");
    return 1;
  }
  auto db = open_db(dir);
  auto services = qt::platform::make_x11_activity_services();
  int rc = 0;

  if (mode == "ticks") {
    qt::watch::DbSamplerStore store(*db);
    qt::watch::CurrentBlockSlot slot;
    std::int64_t now = 1'800'000'000;
    qt::watch::Sampler sampler([&] { return now; });
    qt::watch::Sampler::Deps deps{&store, &slot, services.get(), nullptr};
    sampler.begin(deps);
    // Warm up: the block is opened, the retention has run, the hooks listen.
    for (int i = 0; i < 3; ++i, now += 5) sampler.tick(deps);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpu0 = process_cpu_seconds();
    auto wall0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i, now += 5) sampler.tick(deps);
    double cpu = process_cpu_seconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("ticks: %ld  cpu per tick: %.1f us  wall per tick: %.1f us  open block: %s\n", n,
                cpu / n * 1e6, wall / n * 1e6,
                sampler.open_block() ? sampler.open_block()->app_key.c_str() : "none");
    if (!sampler.open_block()) rc = 1;
  } else if (mode == "minute") {
    qt::core::AppHandle app{std::make_shared<qt::core::ManagedState>()};
    app.state->manage(db);
    app.state->manage(services);
    double cpu0 = process_cpu_seconds();
    qt::watch::start_activity_watcher(app);
    std::this_thread::sleep_for(std::chrono::seconds(n));
    double cpu = process_cpu_seconds() - cpu0;
    auto slot = app.try_get<qt::watch::CurrentBlockSlot>();
    auto block = qt::watch::read_current_block(*slot);
    std::printf("seconds: %ld  process cpu: %.3f ms  share of one core: %.4f %%  block: %s\n", n,
                cpu * 1e3, cpu / n * 100, block ? block->appKey.c_str() : "none");
    if (!block) rc = 1;
  } else {
    rc = 2;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::fflush(stdout);
  fg.close();
  _exit(rc);  // the sampler thread is detached and runs until the process ends
}
