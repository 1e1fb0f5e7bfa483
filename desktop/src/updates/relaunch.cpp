/*
 * Helpers for replacing the running process with the newly installed program: building its
 * arguments, finding its file, freeing the single-instance socket, marking descriptors
 * close-on-exec and calling execv.
 */
#include "updates/relaunch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <linux/close_range.h>

namespace quillow_desktop::updates {

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args,
                                            bool show_window) {
  std::vector<std::string> out;
  // Example: {"app", "--hidden", "-x"} with show_window false gives {"app", "-x", "--hidden"};
  // with show_window true it gives {"app", "-x"}.
  if (!args.empty()) out.push_back(args.front());
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] != "--hidden") out.push_back(args[i]);
  if (!show_window) out.emplace_back("--hidden");
  return out;
}

std::filesystem::path running_executable() {
  if (const char* image = std::getenv("APPIMAGE"); image && *image) return image;
  std::error_code ec;
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  // When the link cannot be resolved, the link path itself is returned rather than an empty path.
  return ec ? std::filesystem::path("/proc/self/exe") : path;
}

void release_single_instance(const std::filesystem::path& path) {
  struct stat info {};
  // lstat does not follow links, so only an actual socket owned by this user is unlinked; a link
  // or another user's file is left alone.
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid())
    ::unlink(path.c_str());
}

void close_descriptors_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: mark them one by one.
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    // The "." and ".." entries parse as 0, so fd > 2 skips them along with the standard streams.
    // The directory's own descriptor is skipped because closedir closes it.
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  ::closedir(folder);
}

std::string exec_program(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  // execv returns only on failure, so errno here holds its reason.
  return std::string(std::strerror(errno));
}

}  // namespace quillow_desktop::updates
