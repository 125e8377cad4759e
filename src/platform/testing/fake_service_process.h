#pragma once
// The fake service (tests/fake-service/server.mjs under node) as a child
// process: started with extra arguments, its first line ("listening PORT ...")
// read back, ended with the value. Tests only; QT_FAKE_SERVICE_DIR names the
// folder of the script.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qt::testing {

class FakeServiceProcess {
 public:
  // Throws unless node starts and the service says it listens.
  explicit FakeServiceProcess(std::vector<std::string> args = {}) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), {"node", std::string(QT_FAKE_SERVICE_DIR) + "/server.mjs", "--port", "0"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      throw std::runtime_error("could not start node");
    }
    FILE* f = ::fdopen(out[0], "r");
    char line[128] = {0};
    bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    first_line_ = line;
    if (!ok) throw std::runtime_error("the fake service did not start");
  }
  ~FakeServiceProcess() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the service exits when its stdin closes
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FakeServiceProcess(const FakeServiceProcess&) = delete;
  FakeServiceProcess& operator=(const FakeServiceProcess&) = delete;

  // What the service printed first, e.g. "listening 40123" or "listening 40123 tls 40124".
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string first_line_;
};

}  // namespace qt::testing
