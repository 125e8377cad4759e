#pragma once
// The screenshots folder and the operations on it that the commands use.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/store.h"
#include "core/managed.h"
#include "platform/result.h"

namespace qt::shot {

// The path resolver's text when no data folder can be named.
inline constexpr std::string_view DATA_DIR_UNKNOWN = "neither XDG_DATA_HOME nor HOME names a folder";

// The data folder joined with "shots", created with its parents when missing.
Result<std::filesystem::path> ensure_shots_dir(const core::AppHandle& app);

// ensure_shots_dir as text; bytes that are not UTF-8 become U+FFFD.
Result<std::string> shot_dir(const core::AppHandle& app);

// Screenshot rows with from <= taken_at < to, oldest first, under the Db lock.
Result<std::vector<db::ScreenshotRow>> shots_for_range(db::Db& db, std::int64_t from, std::int64_t to);

// Deletes every screenshot row, then every "*.jpg" file at the top of the
// folder, whether or not a row named it. Fails only on the lock, the store or
// the folder's resolution; listing and removal failures are ignored.
Status shots_clear_all(const core::AppHandle& app, db::Db& db);

// Removes, for each stored path, the file named by its last component directly
// in the shots folder. Never fails and reports nothing.
void delete_shot_files(const core::AppHandle& app, const std::vector<std::string>& paths);

// The last component of a stored path ('/' and '\' both separate, since rows
// may come from another system); empty for "", "." and "..".
std::string last_path_component(std::string_view path);

}  // namespace qt::shot
