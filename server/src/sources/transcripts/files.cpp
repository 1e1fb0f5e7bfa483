#include "transcripts/files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string_view>
#include <utility>

#include "watch/path_order.hpp"

namespace quillow_server::transcripts {

bool is_transcript(const std::filesystem::path& path) {
  return path.filename().extension().native() == ".jsonl";
}

std::vector<std::filesystem::path> transcript_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  // A link to a folder counts as a folder, but each folder is entered once:
  // a link loop, or a link to "/", must not make the walk endless.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<std::filesystem::path> stack{folder};
  while (!stack.empty()) {
    const std::filesystem::path current = std::move(stack.back());
    stack.pop_back();
    struct stat metadata {};
    if (::stat(current.c_str(), &metadata) != 0 || !S_ISDIR(metadata.st_mode)) continue;
    if (!visited.emplace(metadata.st_dev, metadata.st_ino).second) continue;
    DIR* dir = ::opendir(current.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::filesystem::path path = current / name;
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) continue;  // a dangling link: skipped
        is_folder = S_ISDIR(target.st_mode);
      }
      if (is_folder) {
        stack.push_back(std::move(path));
      } else if (is_transcript(path)) {
        found.push_back(std::move(path));
      }
    }
    ::closedir(dir);
  }
  watch::sort_unique_paths(found);
  return found;
}

}  // namespace quillow_server::transcripts
