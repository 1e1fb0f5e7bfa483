#include "fs/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <unordered_set>

#include "fs/beneath.hpp"
#include "fs/fd.hpp"
#include "sync/poison.hpp"

namespace quillow_server::fs {
namespace {

// A writer keeps its temporary file for the time of one write; one untouched
// for this long belongs to no writer that is still getting on with it.
constexpr std::time_t kStaleAfterSeconds = 60;

// Removes `name` from the folder when it is a stale temporary file; true when removed.
bool remove_if_stale(int folder_fd, const char* name) {
  const Fd fd(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return false;
  }
  if (st.st_mtime > ::time(nullptr) - kStaleAfterSeconds) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // a live writer's
  // Still the file examined under that name (not one made since); removed
  // while the lock is held.
  struct stat named {};
  return ::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
         ::unlinkat(folder_fd, name, 0) == 0;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  if (name.size() != temporary_prefix.size() + temporary_random_length) return false;
  if (!name.starts_with(temporary_prefix)) return false;
  for (const char c : name.substr(temporary_prefix.size())) {
    if (temporary_alphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) {
  auto opened = open_folder(folder, false);
  if (!opened) return 0;
  const Fd folder_fd = std::move(*opened);
  const int listing = ::dup(folder_fd.get());
  if (listing < 0) return 0;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name(entry->d_name)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (remove_if_stale(folder_fd.get(), entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void remove_stale_temporaries_once(const std::filesystem::path& folder) {
  static sync::Mutex<std::unordered_set<std::string>> swept("swept folders lock");
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  {
    auto done = swept.lock();
    if (!done->insert(where.native()).second) return;
  }
  remove_stale_temporaries(where);
}

}  // namespace quillow_server::fs
