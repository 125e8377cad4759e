#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the value goes away. Tests only.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qt::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qt-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (char* made = ::mkdtemp(tmpl.data())) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qt::testing
