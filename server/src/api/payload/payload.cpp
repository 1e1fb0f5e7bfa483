/*
 * Builds one scope's sessions payload. gather reads every source into a Gathered that the caller
 * owns and keeps alive until it is done writing. build_payload then turns the ledger into the
 * artifacts list. payload_text instead writes the JSON straight from the gathered fields and lets
 * the ledger write the artifacts itself, so no artifacts vector is ever built. Both callers share
 * gather, so they read the same sources in the same order and fail the same way.
 */
#include "payload/payload.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "app_state/store_of.hpp"
#include "artifact_ledger/ledger.hpp"
#include "expected/expected.hpp"
#include "json/writer.hpp"

namespace quillow_server::api::payload {
namespace {

// Held as unsigned so that std::min in capped compares two values of the same type.
constexpr std::uint64_t max_i64 = std::numeric_limits<std::int64_t>::max();

// Clamps a count into the signed 64-bit range, so the cast never wraps: 2^64-1 becomes
// 9223372036854775807, while 5 stays 5.
std::int64_t capped(std::uint64_t count) {
  return static_cast<std::int64_t>(std::min(count, max_i64));
}

}  // namespace

namespace {

// Every source of the payload, read in order. The artifacts stay in the
// ledger, which points into the view's listings and ids (so nothing here is
// moved once gathered).
struct Gathered {
  claude_desktop::read::DesktopView view;
  artifact_history::ledger::Ledger ledger;
  contract::SessionsPayload payload;  // all but the artifacts
};

// Fills out in place and returns at the first failure, leaving out partly filled; both callers
// then drop it.
std::expected<void, error::ApiError> gather(state::App& app,
                                            const std::optional<contract::Scope>& requested,
                                            Gathered& out) {
  auto read = app.desktop.read(requested);
  // The read has two layers: a read error becomes an API error here, and an empty result (no scope
  // to show) becomes 404 on the next line.
  if (!read) return std::unexpected(error::ApiError::from_read_error(read.error()));
  if (!*read) return std::unexpected(error::ApiError::not_found());
  // Later steps use this reference to the view held in out, not the local result, because the
  // ledger keeps pointing into that stored view.
  claude_desktop::read::DesktopView& view = out.view = std::move(**read);

  // Each store is looked up for the view's chosen scope, not the requested one; a store that fails
  // ends gather with its error.
  VELQUIN_TRY_ASSIGN(const auto favorites, state::store_of(app.favorites, view.scope));
  VELQUIN_TRY_ASSIGN(const auto seen, state::store_of(app.seen, view.scope));
  VELQUIN_TRY_ASSIGN(const auto comments, state::store_of(app.comments, view.scope));
  VELQUIN_TRY_ASSIGN(const auto sent, state::store_of(app.session_messages, view.scope));
  VELQUIN_TRY_ASSIGN(const auto boards, state::store_of(app.boards, view.scope));

  const Statuses statuses = app.statuses.by_session(view.sessions_by_cli_id);
  out.ledger.read_events(app.artifacts->events(), view.sessions_by_cli_id,
                         view.other_scope_cli_ids);
  out.ledger.read_published(view.published);
  const std::string scope_key = claude_desktop::read::scope_key(view.scope);
  auto activity = app.activity.recent(scope_key, view.sessions_by_cli_id, view.other_scope_cli_ids);
  // view.sessions is moved into the rows here, so nothing after this line may read it.
  auto sessions = session_rows(std::move(view.sessions), *seen, statuses, *favorites);

  contract::SessionsPayload& payload = out.payload;
  payload.comments = comments->all();
  payload.session_messages = sent->all();
  payload.boards = boards->all();
  payload.ticket_links = app.settings.ticket_links();
  payload.claude_code_hooks = app.claude_code_hooks.state();
  // With no progress, transcript_reading stays empty, and payload_text writes it as null.
  if (auto progress = app.tail->progress()) {
    payload.transcript_reading = contract::TranscriptReading{
        .read_bytes = capped(progress->read_bytes),
        .total_bytes = capped(progress->total_bytes),
    };
  }
  payload.activity = std::move(activity);
  payload.environments = std::move(view.environments);
  payload.scope = view.scope;
  payload.scopes = std::move(view.scopes);
  payload.sections = std::move(view.sections);
  payload.sessions = std::move(sessions);
  return {};
}

template <class T>
void write_list(json::Writer& out, const std::vector<T>& items) {
  out.begin_array();
  for (const T& item : items)
    contract::write(out, item);
  out.end_array();
}

}  // namespace

// The ledger is consumed by into_artifacts, so it is used only once, after gather has finished
// with it.
std::expected<contract::SessionsPayload, error::ApiError> build_payload(
    state::App& app, const std::optional<contract::Scope>& requested) {
  Gathered gathered;
  VELQUIN_TRY(gather(app, requested, gathered));
  gathered.payload.artifacts = std::move(gathered.ledger).into_artifacts();
  return std::move(gathered.payload);
}

// payload.artifacts stays empty on this path, so text_size_hint counts no artifacts and the
// ledger's own hint adds their share.
std::expected<std::string, error::ApiError> payload_text(
    state::App& app, const std::optional<contract::Scope>& requested) {
  Gathered gathered;
  VELQUIN_TRY(gather(app, requested, gathered));
  const contract::SessionsPayload& payload = gathered.payload;
  std::string text;
  text.reserve(text_size_hint(payload) + gathered.ledger.text_size_hint());
  json::Writer out(text, json::Writer::Style::compact);
  // The members in the order of contract::SessionsPayload's own writer.
  out.begin_object();
  out.key("activity");
  write_list(out, payload.activity);
  out.key("artifacts");
  // Consumes the ledger; nothing reads it after this member.
  std::move(gathered.ledger).write_artifacts(out);
  out.key("boards");
  write_list(out, payload.boards);
  out.key("claudeCodeHooks");
  // Written as its word string, not as an object.
  out.string(contract::to_word(payload.claude_code_hooks));
  out.key("comments");
  write_list(out, payload.comments);
  out.key("environments");
  write_list(out, payload.environments);
  out.key("scope");
  contract::write(out, payload.scope);
  out.key("scopes");
  write_list(out, payload.scopes);
  out.key("sections");
  write_list(out, payload.sections);
  out.key("sessionMessages");
  write_list(out, payload.session_messages);
  out.key("sessions");
  write_list(out, payload.sessions);
  out.key("ticketLinks");
  write_list(out, payload.ticket_links);
  out.key("transcriptReading");
  if (payload.transcript_reading) {
    contract::write(out, *payload.transcript_reading);
  } else {
    out.null();
  }
  out.end_object();
  return text;
}

// Runs the same two ledger steps as gather, events first and then published listings, on inputs
// the caller supplies.
std::vector<contract::Artifact> artifacts_of(
    artifact_history::event::Events events,
    const std::vector<claude_desktop::read::PublishedListing>& published,
    const std::unordered_map<std::string, std::string>& cli_ids,
    const std::unordered_set<std::string>& other_cli_ids) {
  artifact_history::ledger::Ledger ledger;
  ledger.read_events(std::move(events), cli_ids, other_cli_ids);
  ledger.read_published(published);
  return std::move(ledger).into_artifacts();
}

// Reserves one row per session, keeps their order and moves each session into its row.
std::vector<contract::Session> session_rows(
    std::vector<claude_desktop::session::DesktopSession> sessions, const seen::Seen& seen,
    const Statuses& statuses, const favorites::Favorites& favorites) {
  std::vector<contract::Session> rows;
  rows.reserve(sessions.size());
  for (auto& session : sessions)
    rows.push_back(session_row(std::move(session), seen, statuses, favorites));
  return rows;
}

contract::Session session_row(claude_desktop::session::DesktopSession session,
                              const seen::Seen& seen, const Statuses& statuses,
                              const favorites::Favorites& favorites) {
  const auto found = statuses.find(session.id);
  // A session with no recorded status is reported as unknown.
  const auto status = found == statuses.end() ? contract::SessionStatus::unknown : found->second;
  std::optional<contract::Timestamp> activity_unless_unread;
  // An unread session offers no activity time, so only the stored seen time can set its seenAt.
  if (!session.unread) activity_unless_unread = session.last_activity;
  auto seen_at = seen.seen_at(session.id, activity_unless_unread);
  const bool favorite = favorites.contains(session.id);
  return contract::Session{
      .archived = session.archived,
      .created_at = std::move(session.created),
      .environment_id = std::move(session.environment),
      .favorite = favorite,
      .folder = std::move(session.folder),
      .id = std::move(session.id),
      .last_activity_at = std::move(session.last_activity),
      .parent = std::move(session.parent),
      .pins = capped(session.pins),
      .section = std::move(session.section),
      .seen_at = std::move(seen_at),
      .status = status,
      .title = std::move(session.title),
      .unread = session.unread,
  };
}

// For example, 10 sessions whose titles and folders total 500 bytes, and nothing else, give 4096 +
// 10×400 + 500 = 8596.
std::size_t text_size_hint(const contract::SessionsPayload& payload) {
  // Fixed parts: member names, times, ids and punctuation of one item, with
  // room to spare; the texts that vary most are added as they are.
  std::size_t size = 4096;
  for (const auto& session : payload.sessions)
    size += 400 + session.title.size() + session.folder.size();
  for (const auto& artifact : payload.artifacts)
    size += 160 + artifact.title.size() + artifact.url.size() + 120 * artifact.versions.size();
  size +=
      400 * (payload.activity.size() + payload.comments.size() + payload.session_messages.size() +
             payload.boards.size() + payload.ticket_links.size() + payload.scopes.size() +
             payload.sections.size() + payload.environments.size());
  return size;
}

}  // namespace quillow_server::api::payload
