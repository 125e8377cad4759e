#pragma once
// Host mode: a browser started this executable for the companion extension.
// Nothing here touches GTK, a display or a session bus.
#include <optional>
#include <string>
#include <vector>

namespace qt::bridge {

// True when the arguments after the program path show a native-messaging launch.
bool is_native_messaging_launch(const std::vector<std::string>& args);

// The same test on this process's own arguments.
bool is_native_messaging_launch();

// The process's arguments after the program path, from /proc/self/cmdline.
std::vector<std::string> process_args();

// False when the browser names a caller that is not our extension (an origin
// not in the manifest's allowed origins, or another Firefox add-on id).
bool caller_allowed(const std::vector<std::string>& args);

// The host loop: frames on `in_fd`, answers on `out_fd`. 0 at the end of input
// or on a read error, 1 for a frame length of 0 or above 65,536.
int run_native_messaging_host(int in_fd, int out_fd);

// Checks the caller (exit 1 when refused), runs the loop on standard input and
// output, and ends the process with its code.
[[noreturn]] void run_host_and_exit(const std::vector<std::string>& args);
[[noreturn]] void run_host_and_exit();

// The data folder the host opens "time.sqlite" in; nothing when unknown.
std::optional<std::string> host_data_dir();

}  // namespace qt::bridge
