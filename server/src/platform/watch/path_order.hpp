#pragma once

// Path order as the watcher and the transcript tail sort paths: component by
// component, each component compared as bytes, a path that is a prefix of
// another first. So "/x/a/b.jsonl" comes before "/x/a.jsonl", although plain
// byte order would put it second ('/' sorts after '.').

#include <filesystem>
#include <vector>

namespace quillow_server::watch {

// <0, 0 or >0 as `a` sorts before, equal to or after `b`.
int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Sorts `paths` in path order (stable) and drops each path equal to its
// predecessor.
void sort_unique_paths(std::vector<std::filesystem::path>& paths);

}  // namespace quillow_server::watch
