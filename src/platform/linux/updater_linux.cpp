#include "platform/linux/updater_linux.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/linux/display_backend.h"
#include "platform/linux/minisign.h"
#include "platform/os_error.h"

namespace qt::platform {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMaxPackageBytes = 1ull << 30;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::string last_error() { return os_error_text(errno); }

CURL* configured(CURL* c, const std::string& url, const LinuxUpdaterOptions& o, char* detail) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  return c;
}

std::string curl_text(CURLcode rc, const char* detail) {
  std::string text = curl_easy_strerror(rc);
  if (detail[0]) text += std::string(": ") + detail;
  return text;
}

struct Download {
  CURL* curl = nullptr;
  const DownloadEvents* events = nullptr;
  std::string bytes;
  bool started = false;
  long status = 0;
  bool too_big = false;

  void start() {
    if (started) return;
    started = true;
    DownloadEvent e;
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      e.content_length = static_cast<uint64_t>(length);
    if (*events) (*events)(e);
  }
};

size_t on_chunk(char* data, size_t size, size_t count, void* self) {
  auto* d = static_cast<Download*>(self);
  size_t n = size * count;
  curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &d->status);
  if (d->status < 200 || d->status > 299) return 0;
  if (d->bytes.size() + n > kMaxPackageBytes) {
    d->too_big = true;
    return 0;
  }
  d->start();
  d->bytes.append(data, n);
  DownloadEvent e;
  e.kind = DownloadEvent::Kind::Progress;
  e.chunk_length = n;
  if (*d->events) (*d->events)(e);
  return n;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Runs argv and waits. Error: it could not be started; else its status.
Result<int> run_and_wait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ChildEnvironment env;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env.envp());
  if (rc != 0) return err(args[0] + ": " + os_error_text(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(last_error());
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A fresh folder that only this user can enter (mkdtemp makes it 0700).
Result<std::string> private_folder(const std::string& parent, const std::string& stem) {
  std::string pattern = parent + "/" + stem + "XXXXXX";
  if (!mkdtemp(pattern.data())) return err("Could not make a private folder in " + parent + ": " + last_error());
  return pattern;
}

std::string download_parent(const LinuxUpdaterOptions& o) {
  if (!o.download_parent.empty()) return o.download_parent;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && access(runtime, W_OK | X_OK) == 0) return runtime;
  return "/tmp";
}

// Writes the verified bytes into the private folder; the installers read
// this file and nothing else.
Status write_private_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(last_error());
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string e = last_error();
      ::close(fd);
      return err(e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return err(last_error());
  return {};
}

class LinuxUpdater : public Updater {
 public:
  LinuxUpdater(UpdaterConfig config, LinuxUpdaterOptions options)
      : config_(std::move(config)), options_(std::move(options)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<std::optional<Update>> check() override {
    std::string url = fill_endpoint(config_);
    if (url.rfind("https://", 0) != 0) return err("The update endpoint must use HTTPS.");
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return err("Could not start an HTTP request.");
    char detail[CURL_ERROR_SIZE] = {0};
    std::string body;
    CURL* c = configured(curl.get(), url, options_, detail);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return err("The update server could not be reached: " + curl_text(rc, detail));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return read_update_answer(config_, static_cast<int>(status), body);
  }

  Status download_and_install(const Update& update, const DownloadEvents& events) override {
    if (config_.bundle_type != "deb" && config_.bundle_type != "app")
      return err("This copy of the program cannot install updates; download the new version instead.");
    if (update.url.rfind("https://", 0) != 0) return err("The update package is not served over HTTPS.");
    // The version names the package file below.
    if (!version_text_allowed(update.version)) return err(kVersionTextRefused);

    auto bytes = download(update.url, events);
    if (!bytes) return err(bytes.error());
    // Checked over the bytes in memory; only these very bytes are written
    // out and installed.
    if (auto ok = minisign_verify(*bytes, update.signature, config_.pubkey); !ok) return ok;

    auto folder = private_folder(download_parent(options_), "quorvia-time-update-");
    if (!folder) return err(folder.error());
    std::string file = *folder + "/quorvia-time-" + update.version + (config_.bundle_type == "deb" ? ".deb" : ".tar.gz");
    Status done = write_private_file(file, *bytes);
    if (!done) done = err("Could not keep the downloaded update: " + done.error());
    else done = config_.bundle_type == "deb" ? install_deb(file) : install_app(file);
    std::error_code ec;
    fs::remove_all(*folder, ec);
    return done;
  }

 private:
  Result<std::string> download(const std::string& url, const DownloadEvents& events) {
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return err("Could not start an HTTP request.");
    char detail[CURL_ERROR_SIZE] = {0};
    Download d;
    d.curl = curl.get();
    d.events = &events;
    CURL* c = configured(curl.get(), url, options_, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_chunk);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &d.status);
    if (d.status != 0 && (d.status < 200 || d.status > 299))
      return err("The update package could not be downloaded: the server answered " + std::to_string(d.status) + ".");
    if (d.too_big) return err("The update package is too large.");
    if (rc != CURLE_OK) return err("The update package could not be downloaded: " + curl_text(rc, detail));
    d.start();
    DownloadEvent finished;
    finished.kind = DownloadEvent::Kind::Finished;
    if (events) events(finished);
    return std::move(d.bytes);
  }

  Status install_deb(const std::string& file) {
    std::vector<std::string> args = options_.privilege_command;
    for (const char* a : {"apt-get", "install", "-y", "--allow-downgrades"}) args.emplace_back(a);
    args.push_back(file);
    auto status = run_and_wait(args);
    if (!status) return err("The package manager could not be started: " + status.error());
    // pkexec's own codes for a prompt that was dismissed or refused.
    if (*status == 126 || *status == 127) return err("The installation was not authorised.");
    if (*status != 0) return err("The package manager ended with status " + std::to_string(*status) + ".");
    return {};
  }

  Status install_app(const std::string& file) {
    fs::path root = options_.app_root;
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) return err("The program's folder could not be found.");
    auto staging = private_folder(root.parent_path().string(), "." + root.filename().string() + "-update-");
    if (!staging) return err("Could not install the update: " + staging.error());
    auto cleanup = [&] { fs::remove_all(*staging, ec); };
    auto unpacked = run_and_wait({"tar", "-xzf", file, "-C", *staging, "--no-same-owner"});
    if (!unpacked || *unpacked != 0) {
      cleanup();
      return err(unpacked ? "The update package could not be unpacked." : "tar could not be started: " + unpacked.error());
    }
    // The package holds one folder: the program's new self-contained folder.
    fs::path top;
    int entries = 0;
    for (const auto& e : fs::directory_iterator(*staging, ec)) {
      ++entries;
      top = e.path();
    }
    struct stat exe {};
    if (entries != 1 || !fs::is_directory(fs::symlink_status(top, ec)) ||
        ::lstat((top / options_.exe_name).c_str(), &exe) != 0 || !S_ISREG(exe.st_mode) || !(exe.st_mode & S_IXUSR)) {
      cleanup();
      return err("The update package does not hold the program.");
    }
    struct stat old {};
    if (::stat(root.c_str(), &old) == 0) ::chmod(top.c_str(), old.st_mode & 07777);
    // One atomic exchange: the folder's path always holds a whole program.
    if (::renameat2(AT_FDCWD, top.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) != 0) {
      std::string why = last_error();
      cleanup();
      return err("Could not install the update: " + why);
    }
    cleanup();  // the old folder now stands where the new one was unpacked
    return {};
  }

  UpdaterConfig config_;
  LinuxUpdaterOptions options_;
};

}  // namespace

std::string running_program_folder() {
  static const std::string folder = [] {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
  }();
  return folder;
}

std::shared_ptr<Updater> make_linux_updater(UpdaterConfig config, LinuxUpdaterOptions options) {
  return std::make_shared<LinuxUpdater>(std::move(config), std::move(options));
}

}  // namespace qt::platform
