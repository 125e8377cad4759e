#pragma once
// The whole of a file as bytes ("" when it cannot be read). Tests only.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qt::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qt::testing
