#pragma once

// Makes one step of an atomic write (fs/write_atomically.hpp) fail as a
// failing disk would, to pin what a writer is told and what is left in
// memory and on disk after a failure at each step.
//
// The system calls are wrapped at link time, in the test program alone: a
// program that uses this is linked with `quillow_failing_disk(<program>)`
// (server/CMakeLists.txt), and the server's code has no branch for it. The
// wrappers pass every call on unchanged unless a FailingDisk is armed and
// the call is the armed step of a write into its folder.

#include <filesystem>

namespace quillow_testing {

enum class DiskStep {
  // write(2) to a temporary file (".tmp-quillow-…").
  temporary_write,
  // fsync(2) of a temporary file.
  temporary_flush,
  // renameat(2) or renameat2(2) of a temporary file to its target.
  rename,
  // fsync(2) of the folder itself, after the rename.
  folder_flush,
};

// While it lives, the first call of `step` in `folder` (its files for the
// temporary's steps, the folder itself for its flush) fails with `error`;
// later calls pass. One at a time.
class FailingDisk {
 public:
  FailingDisk(DiskStep step, const std::filesystem::path& folder, int error);
  ~FailingDisk();
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  // Whether the failure has happened.
  bool failed() const;
};

}  // namespace quillow_testing
