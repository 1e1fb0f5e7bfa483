#pragma once

// A release host for one test: the HTTPS fixture script on 127.0.0.1 at a
// port the system picks, with a certificate made for this run. Files written
// under `root()` are served; `redirect` answers a path with "302 Found".

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace quillow_desktop::updates::testing {

class ReleaseHost {
 public:
  ReleaseHost();
  ~ReleaseHost();
  ReleaseHost(const ReleaseHost&) = delete;
  ReleaseHost& operator=(const ReleaseHost&) = delete;

  // "https://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  std::filesystem::path root() const { return dir_.path() / "www"; }
  // The certificate the host presents; trusted only by tests that add it.
  const std::filesystem::path& authority() const { return authority_; }
  void redirect(const std::string& path, const std::string& location) const;
  // "GET /path STATUS" for every request so far.
  std::vector<std::string> requests() const;

 private:
  quillow_testing::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path authority_;
};

}  // namespace quillow_desktop::updates::testing
