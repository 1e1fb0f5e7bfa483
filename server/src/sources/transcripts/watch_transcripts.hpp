#pragma once

// The transcripts watcher: Claude Code's projects folder, recursive, feeding
// changed transcripts to the tail.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "transcripts/tail.hpp"
#include "watch/watch.hpp"

namespace quillow_server::transcripts {

// Debounce of the transcripts watcher.
inline constexpr std::chrono::milliseconds transcripts_debounce{100};

// Starts `watch::watch` over (projects, recursive) with a debounce of 100 ms
// and the filter `is_transcript`. Its handler, on the watcher's thread, calls
// `tail->read_changed` with each reported list (empty: all transcripts) and
// then `on_change` when that returned true. A missing projects folder is no
// failure (the watcher warns and watches nothing); a platform failure is
// returned.
std::expected<watch::Watcher, watch::WatchError> watch_transcripts(
    const std::filesystem::path& projects, std::shared_ptr<tail::Tail> tail,
    std::function<void()> on_change);

}  // namespace quillow_server::transcripts
