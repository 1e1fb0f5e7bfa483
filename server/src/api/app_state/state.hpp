#pragma once

// The shared state of the server: every object `serve` builds once and every
// route handler reads or changes, in one record behind one reference-counted
// handle. No field is ever replaced after assembly (those whose objects offer
// only reads are const); all change happens inside the fields, behind their
// own locks (the record itself has none). Handlers
// hold a copy of the handle for the length of a request, and bodies that run
// on the blocking pool take a copy with them.

#include <filesystem>
#include <memory>

#include "activity/activity.hpp"
#include "app_state/announce_gate.hpp"
#include "artifact_history/store.hpp"
#include "boards/boards.hpp"
#include "changes/changes.hpp"
#include "claude_app/claude_ui.hpp"
#include "claude_code_hooks/claude_code_hooks.hpp"
#include "claude_desktop/claude_desktop.hpp"
#include "comments/comments.hpp"
#include "favorites/favorites.hpp"
#include "files/files.hpp"
#include "http/pool.hpp"
#include "json_store/scoped.hpp"
#include "layouts/layouts.hpp"
#include "message_search/store.hpp"
#include "seen/seen.hpp"
#include "session_messages/session_messages.hpp"
#include "session_starts/session_starts.hpp"
#include "session_status/session_status.hpp"
#include "settings/settings.hpp"
#include "transcripts/tail.hpp"

namespace quillow_server::api {
// The store of pending starts, under a name that the session-starts task's
// namespace (api::session_starts) does not shadow.
namespace pending_starts = quillow_server::session_starts;
}  // namespace quillow_server::api

namespace quillow_server::api::state {

// Fields in declaration order, which is the order they are made in; they are
// released in the reverse order.
struct App {
  // Claude Desktop's folder: the cached snapshot, unread marks, chapter edits.
  const claude_desktop::ClaudeDesktop desktop;
  // Status per Claude Code session id, from the hook posts; empty at start.
  session_status::SessionStatuses statuses;
  // Fresh starts that Claude Desktop does not list yet; empty at start.
  pending_starts::SessionStarts session_starts;
  // The per-scope stores, each opened on its first use below the data folder.
  json_store::ScopedStores<favorites::Favorites> favorites;
  json_store::ScopedStores<seen::Seen> seen;
  json_store::ScopedStores<comments::Comments> comments;
  // The attachment files: the data folder's "files".
  const files::Files files;
  // Per scope, the comments sent into Claude Desktop.
  json_store::ScopedStores<session_messages::SessionMessages> session_messages;
  // Drives Claude Desktop; its lock lets one automation run at a time.
  claude_app::ClaudeUi claude_ui;
  json_store::ScopedStores<boards::Boards> boards;
  json_store::ScopedStores<layouts::Layouts> layouts;
  // "activity.json" in the data folder.
  activity::ActivityLog activity;
  // The user's ticket links, "settings.json" in the data folder.
  const settings::Settings settings;
  // The hooks installer over Claude Code's settings file; its hook URL names
  // the port actually bound.
  const claude_code_hooks::ClaudeCodeHooks claude_code_hooks;
  // The two line indexes the transcript tail feeds, and the tail itself (also
  // the source of the first read's progress).
  const std::shared_ptr<artifact_history::store::ArtifactHistory> artifacts;
  const std::shared_ptr<message_search::store::MessageIndex> messages;
  const std::shared_ptr<transcripts::tail::Tail> tail;
  // Claude Code's projects folder, for the routes that read one transcript.
  const std::filesystem::path projects_dir;
  // The sending side of the change broadcast; `notify` sends "changed".
  const changes::Changes changes;
  // The server's thread pools: bodies that block run on `blocking`, the
  // sessions payload on `payload`. Made by the program that runs the server,
  // which keeps them until it has stopped serving.
  Pools& pools;

  // Not one of the shared objects above: the hook endpoint's queue of
  // announce steps (at most one running, one waiting).
  AnnounceGate announces{};
};

// The one shared handle. Copies are cheap; the App lives while any is held.
using AppHandle = std::shared_ptr<App>;

// What `make_app` takes: the objects built before the App, moved in.
struct AppParts {
  claude_desktop::ClaudeDesktop desktop;
  // The platform Claude Desktop is driven through (claude_app::system_desktop()
  // but in tests).
  claude_app::Desktop automation;
  std::filesystem::path data_dir;
  activity::ActivityLog activity;
  settings::Settings settings;
  claude_code_hooks::ClaudeCodeHooks claude_code_hooks;
  std::shared_ptr<artifact_history::store::ArtifactHistory> artifacts;
  std::shared_ptr<message_search::store::MessageIndex> messages;
  std::shared_ptr<transcripts::tail::Tail> tail;
  std::filesystem::path projects_dir;
  changes::Changes changes;
  Pools& pools;
};

// Assembles the App: the parts, the empty status and start maps, the six
// per-scope registries over the data folder (nothing opened), the attachment
// store over its "files", the automation over that store, the pools as given.
// No I/O; cannot fail.
AppHandle make_app(AppParts parts);

}  // namespace quillow_server::api::state
