#pragma once

// The follow task: keeps the transcript tail up to date for the life of the
// process. It starts the transcripts watcher, performs the first read of every
// transcript, and announces a change every second while that first read runs
// (the sessions payload carries the reading progress).

#include "runtime/asio.hpp"

#include <filesystem>
#include <functional>
#include <memory>

#include "transcripts/tail.hpp"

namespace quillow_server::transcripts::follow {

// A task body that never completes; spawn it once on the async runtime.
//
// On `blocking` (the blocking pool) the follow worker first starts the
// transcripts watcher (`watch_transcripts`), then runs `tail->read_all()`
// whatever became of the watcher. Meanwhile the task calls `on_change` at once
// and every second after; when the worker ends it calls `on_change` once more
// and then holds the watcher until the task is destroyed. Failures are logged
// (target quillow_server::transcripts::follow) and never retried:
// ERROR "transcripts not read: {}" when the worker failed, ERROR "transcripts
// not watched, only read once: {}" when the watcher could not start.
//
// `on_change` is copied and called from the task's executor and from the
// watcher's thread; it must be thread-safe.
// The task never blocks its executor.
boost::asio::awaitable<void> follow(std::filesystem::path projects,
                                    std::shared_ptr<tail::Tail> tail,
                                    std::function<void()> on_change,
                                    boost::asio::any_io_executor blocking);

}  // namespace quillow_server::transcripts::follow
