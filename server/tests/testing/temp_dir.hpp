#pragma once

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes out of scope.

#include <filesystem>
#include <string>

namespace quillow_testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `relative` below the folder, making parent folders.
  std::filesystem::path write(const std::filesystem::path& relative,
                              const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

}  // namespace quillow_testing
