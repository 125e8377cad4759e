#include "bridge/host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "bridge/browsers.h"
#include "bridge/env.h"
#include "bridge/manifests.h"
#include "bridge/session.h"
#include "db/data_dir.h"
#include "db/store.h"

namespace qt::bridge {
namespace {

bool starts_with(const std::string& s, std::string_view prefix) { return s.starts_with(prefix); }

bool ends_with(const std::string& s, std::string_view suffix) { return s.ends_with(suffix); }

// The manifest path a Firefox-family browser passes first: an absolute file
// path, so a deep link (or any other address) that happens to end with the
// manifest's name is not one.
bool is_manifest_path(const std::string& arg) {
  const std::string host(kHostName);
  return starts_with(arg, "/") &&
         (ends_with(arg, host + ".json") || ends_with(arg, host + ".chromium.json") ||
          ends_with(arg, host + ".gecko.json"));
}

class SqliteHostStore : public HostStore {
 public:
  explicit SqliteHostStore(db::Connection conn) : conn_(std::move(conn)) {}
  bool put(const std::string& key, const std::string& value) override {
    return db::meta_put(conn_, key, value).ok();
  }

 private:
  db::Connection conn_;
};

// open_store's schema statements read and then write; when another process
// writes in between, SQLite answers "database is locked" at once instead of
// waiting out its busy timeout. Such an open is tried again for five seconds.
Result<db::Connection> open_waiting(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto conn = db::open_store(path, /*lookup_indexes=*/false);
    if (conn || conn.error().find("database is locked") == std::string::npos ||
        std::chrono::steady_clock::now() >= deadline)
      return conn;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::unique_ptr<HostStore> open_host_store() {
  auto dir = host_data_dir();
  if (!dir) return nullptr;
  auto conn = open_waiting(std::filesystem::path(*dir) / db::STORE_FILE_NAME);
  if (!conn) return nullptr;
  // Both outcomes are ignored: the connection works without them, only slower
  // to share.
  (void)conn->exec("PRAGMA journal_mode=WAL");
  sqlite3_busy_timeout(conn->raw(), 5000);
  // A tab report is replaced within seconds; in WAL mode NORMAL only gives up
  // the sync at each commit (the log is synced at the checkpoint), never the
  // file's integrity, and spares every host start one flush to disk.
  (void)conn->exec("PRAGMA synchronous=NORMAL");
  return std::make_unique<SqliteHostStore>(std::move(*conn));
}

}  // namespace

bool is_native_messaging_launch(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--nm-host" || starts_with(arg, "chrome-extension://") || starts_with(arg, "moz-extension://") ||
        starts_with(arg, "--parent-window=") || is_manifest_path(arg))
      return true;
  }
  return false;
}

bool is_native_messaging_launch() { return is_native_messaging_launch(process_args()); }

std::vector<std::string> process_args() {
  std::string all;
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    for (long n; (n = fd_reader(fd)(buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  }
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool caller_allowed(const std::vector<std::string>& args) {
  const auto origins = chrome_allowed_origins();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (starts_with(arg, "chrome-extension://")) {
      bool known = false;
      for (const auto& origin : origins) known = known || arg == origin;
      if (!known) return false;
    }
    // Firefox passes the manifest path, then the calling add-on's id. The id
    // is data from the caller: whatever it looks like, it must be ours.
    if (is_manifest_path(arg) && i + 1 < args.size() && args[i + 1] != firefox_extension_id()) return false;
  }
  return true;
}

int run_native_messaging_host(int in_fd, int out_fd) {
  // A browser that closed our output must not end the host by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  HostSession session(open_host_store, unix_now);
  return run_host_loop(
      fd_reader(in_fd), [out_fd](std::string_view reply) { write_host_reply(out_fd, reply); }, session);
}

void run_host_and_exit(const std::vector<std::string>& args) {
  if (!caller_allowed(args)) std::_Exit(1);
  std::_Exit(run_native_messaging_host(STDIN_FILENO, STDOUT_FILENO));
}

void run_host_and_exit() { run_host_and_exit(process_args()); }

std::optional<std::string> host_data_dir() {
  auto dir = db::data_dir();
  if (!dir || dir->empty()) return std::nullopt;
  return dir->string();
}

}  // namespace qt::bridge
