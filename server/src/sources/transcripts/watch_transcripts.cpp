/*
 * Connects a recursive watcher over the projects folder to the tail: each debounced batch of
 * transcript paths goes through read_changed, and on_change runs only when some index reported a
 * change.
 */
#include "transcripts/watch_transcripts.hpp"

#include "transcripts/files.hpp"

namespace quillow_server::transcripts {

std::expected<watch::Watcher, watch::WatchError> watch_transcripts(
    const std::filesystem::path& projects, std::shared_ptr<tail::Tail> tail,
    std::function<void()> on_change) {
  return watch::watch({{projects, true}}, transcripts_debounce, is_transcript,
                      [tail = std::move(tail),
                       on_change = std::move(on_change)](std::vector<std::filesystem::path> paths) {
                        if (tail->read_changed(std::move(paths))) on_change();
                      });
}

}  // namespace quillow_server::transcripts
