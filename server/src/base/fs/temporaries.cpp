#include "fs/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "fs/beneath.hpp"
#include "fs/fd.hpp"
#include "sync/poison.hpp"

namespace quillow_server::fs {
namespace {

// A writer locks its temporary file right after making it; one unlocked and
// untouched for this long belongs to no writer that is still getting on with it.
constexpr time_t kStaleAfterSeconds = 60;

// How long a swept folder is left alone before the next use sweeps it again.
constexpr auto kSweepAgainAfter = std::chrono::minutes(5);

struct timespec coarse_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// Read when the program is loaded, before anything of it can write a file.
const struct timespec kProcessStart = coarse_now();

bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes `name` from the folder when it is a temporary no writer will
// finish; true when removed.
bool remove_if_stale(int folder_fd, const char* name, const SweepTimes& times) {
  const Fd fd(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return false;
  }
  const bool left_before_start = before(st.st_mtim, times.started);
  const bool untouched_a_while = st.st_mtim.tv_sec <= times.now.tv_sec - kStaleAfterSeconds;
  if (!left_before_start && !untouched_a_while) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // a live writer's
  // Still the file examined under that name (not one made since); removed
  // while the lock is held.
  struct stat named {};
  return ::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
         ::unlinkat(folder_fd, name, 0) == 0;
}

// True for `prefix` followed by exactly the random part of a temporary's name.
bool has_form(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + temporary_random_length) return false;
  if (!name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    if (temporary_alphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Whether an entry named `name` is a temporary in a folder that holds `holds`.
bool temporary_in(std::string_view name, Holds holds) {
  switch (holds) {
    case Holds::others_files:
      return is_temporary_name(name);
    case Holds::own_names:
      return is_temporary_name(name) || is_earlier_temporary_name(name);
    case Holds::only_temporaries:
      return true;
  }
  return false;
}

}  // namespace

struct timespec process_start() {
  return kProcessStart;
}

bool is_temporary_name(std::string_view name) {
  return has_form(name, temporary_prefix);
}

bool is_earlier_temporary_name(std::string_view name) {
  return has_form(name, earlier_temporary_prefix);
}

std::string temporary_name() {
  // sodium_init is safe to call from several threads and more than once.
  static const int ready = sodium_init();
  if (ready < 0) std::abort();
  std::string name(temporary_prefix);
  for (std::size_t i = 0; i < temporary_random_length; ++i) {
    name += temporary_alphabet[randombytes_uniform(
        static_cast<std::uint32_t>(temporary_alphabet.size()))];
  }
  return name;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder, Holds holds,
                                     const SweepTimes& given) {
  SweepTimes times = given;
  if (times.now.tv_sec == 0 && times.now.tv_nsec == 0) times.now = coarse_now();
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
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!temporary_in(name, holds)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (remove_if_stale(folder_fd.get(), entry->d_name, times)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void remove_stale_temporaries_now_and_then(const std::filesystem::path& folder, Holds holds) {
  using Clock = std::chrono::steady_clock;
  static sync::Mutex<std::unordered_map<std::string, Clock::time_point>> swept(
      "swept folders lock");
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  const auto now = Clock::now();
  {
    auto last = swept.lock();
    const auto [at, fresh] = last->try_emplace(where.native(), now);
    if (!fresh) {
      if (now - at->second < kSweepAgainAfter) return;
      at->second = now;
    }
  }
  remove_stale_temporaries(where, holds);
}

}  // namespace quillow_server::fs
