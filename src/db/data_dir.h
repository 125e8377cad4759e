#pragma once
// Where the store file lives. One resolver for the desktop and the host
// process, so both always open the same "time.sqlite".
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qt::db {

inline constexpr const char* APP_IDENTIFIER = "ai.norvix.quorvia.time";
inline constexpr const char* STORE_FILE_NAME = "time.sqlite";

// $XDG_DATA_HOME/<id> when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/<id> when HOME is one; nothing otherwise.
std::optional<std::filesystem::path> data_dir();

// The same rule on explicit environment values (nullopt = variable unset).
std::optional<std::filesystem::path> data_dir_from(const std::optional<std::string>& xdg_data_home,
                                                   const std::optional<std::string>& home);

// data_dir() / "time.sqlite".
std::optional<std::filesystem::path> store_path();

// The data folder and everything in it are this user's alone: creates `dir`
// and every missing parent with mode 0700 whatever the umask, and takes
// group and other access away from `dir` itself when it has any. Failures
// are the system's text ("Not a directory (os error 20)").
Status make_private_dir(const std::filesystem::path& dir);

// Creates `file` with mode 0600 when it is missing and takes group and other
// access away from it when it exists; so does it for a file that is there.
Status make_private_file(const std::filesystem::path& file);

}  // namespace qt::db
