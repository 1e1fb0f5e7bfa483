/*
 * Orders paths component by component, a prefix before any longer path, and sorts a list in that
 * order while dropping equal neighbours; both functions rest on compare_paths.
 */
#include "watch/path_order.hpp"

#include <algorithm>

namespace quillow_server::watch {

int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto left = a.begin();
  auto right = b.begin();
  for (; left != a.end() && right != b.end(); ++left, ++right) {
    // Components compared as bytes (std::string's compare is unsigned bytewise).
    const int c = left->native().compare(right->native());
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // Left ran out: equal if the right did too, else the left is a prefix and sorts first; falling
  // through means only the right was a prefix.
  if (left == a.end()) return right == b.end() ? 0 : -1;
  return 1;
}

void sort_unique_paths(std::vector<std::filesystem::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const auto& a, const auto& b) { return compare_paths(a, b) < 0; });
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const auto& a, const auto& b) { return compare_paths(a, b) == 0; }),
              paths.end());
}

}  // namespace quillow_server::watch
