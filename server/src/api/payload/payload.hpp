#pragma once

// The sessions payload: everything the web client's main view shows for one
// scope, read afresh for every request from Claude Desktop's view, the
// scope's stores, the session statuses, the artifact history, the activity
// log, the ticket links, the hooks state and the transcript tail's progress.

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app_state/state.hpp"
#include "artifact_history/event.hpp"
#include "claude_desktop/read.hpp"
#include "claude_desktop/session.hpp"
#include "contract/records.hpp"
#include "favorites/favorites.hpp"
#include "http/error.hpp"
#include "seen/seen.hpp"

namespace quillow_server::api::payload {

// Session status by Claude Desktop session id.
using Statuses = std::unordered_map<std::string, contract::SessionStatus>;

// The payload for `requested` (the scope Claude Desktop lists under that
// pair, else its first current scope, else its first; the payload's "scope"
// says which). Reads, in this order, each source once under its own lock:
// Claude Desktop's view, the scope's favorites, seen, comments, sent-comment
// and boards stores (opened on first use), the statuses, the artifact
// history, the activity log, the rows, the stores' lists, the ticket links,
// the hooks state, the tail's progress. Holds no lock from one step to the
// next, so the sources are not one consistent snapshot.
//
// Errors: 404 "Not Found" when Claude Desktop lists no scope; 500 for a
// Claude Desktop read error ("Claude Desktop's format changed? {}" for a
// format error) or a store that cannot be opened (its text). Blocks on disk
// I/O: call it on a pool thread (http/pool.hpp).
std::expected<contract::SessionsPayload, error::ApiError> build_payload(
    state::App& app, const std::optional<contract::Scope>& requested);

// The compact JSON text of build_payload's answer, byte for byte, written
// without making the artifacts (the ledger writes them from the events).
// Same reads, order and errors as build_payload.
std::expected<std::string, error::ApiError> payload_text(
    state::App& app, const std::optional<contract::Scope>& requested);

// The scope's artifacts: transcript events of sessions that another scope
// names are left out (events of sessions nobody names stay, in every scope),
// then the ledger folds in the rest and Claude Desktop's own listings. Newest
// "updatedAt" first. Pure; never fails.
std::vector<contract::Artifact> artifacts_of(
    artifact_history::event::Events events,
    const std::vector<claude_desktop::read::PublishedListing>& published,
    const std::unordered_map<std::string, std::string>& cli_ids,
    const std::unordered_set<std::string>& other_cli_ids);

// One row per view session, in the view's order. The rows take over the
// sessions' texts.
std::vector<contract::Session> session_rows(
    std::vector<claude_desktop::session::DesktopSession> sessions, const seen::Seen& seen,
    const Statuses& statuses, const favorites::Favorites& favorites);

// The row of one session: the view's fields, then "status" ("unknown" when
// none is known), "seenAt" (the later of the stored seen time and, only for a
// session not marked unread, its last activity; left out when neither) and
// "favorite". "pins" is capped at the largest 64-bit signed integer.
contract::Session session_row(claude_desktop::session::DesktopSession session,
                              const seen::Seen& seen, const Statuses& statuses,
                              const favorites::Favorites& favorites);

// About how many bytes the payload's JSON text takes, erring on the large
// side: the text of a large scope is close to a megabyte, and writing it into
// a string reserved once spares the copies and fresh pages of growing it.
std::size_t text_size_hint(const contract::SessionsPayload& payload);

}  // namespace quillow_server::api::payload
