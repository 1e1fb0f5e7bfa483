#pragma once

// What the route tests share: a whole server over the fixture folders, JSON
// requests, a reader of the event stream, and transcript lines as Claude Code
// writes them.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_fixture.hpp"
#include "http/http_testing.hpp"
#include "serve/serve_fixture.hpp"

namespace quillow_testing::routes {

namespace fixture = quillow_tools::desktop_fixture;
using Verb = boost::beast::http::verb;

// The query text of the fixture's scopes.
std::string scope_text(std::string_view account, std::string_view org);
// "?scope=" with the first scope (account 1, org 1), the current one.
std::string scope1_query();
std::string scope2_query();

// A transcript below the projects folder: "<projects>/project/<id>.jsonl".
std::filesystem::path transcript_path(const ServerFolders& folders, std::string_view cli_id);
void write_transcript(const ServerFolders& folders, std::string_view cli_id,
                      const std::vector<std::string>& lines);

// Writes `content` to `path`, making its folders.
void write_file(const std::filesystem::path& path, const std::string& content);

// Transcript lines, compact.
std::string prompt_line(std::string_view uuid, std::optional<std::string_view> parent,
                        std::string_view text, std::string_view at,
                        std::string_view prompt_id = "p1");
std::string reply_line(std::string_view uuid, std::string_view parent, std::string_view text,
                       std::string_view at, std::string_view message_id = "msg_1");

// One event of the stream.
struct Event {
  std::string name;
  std::string data;
  friend bool operator==(const Event&, const Event&) = default;
};

// A subscriber of GET /api/events on its own connection.
class EventStream {
 public:
  explicit EventStream(std::uint16_t port);
  // The next event; none when none came within `limit`.
  std::optional<Event> next(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Every event up to (not including) the first whose data holds `marker`;
  // fails the test when the marker does not come.
  std::vector<Event> until(std::string_view marker);

 private:
  bool take_event(Event& out);
  RawClient client_;
  std::string raw_;      // received, chunk framing not yet taken off
  std::string decoded_;  // the stream's text, events not yet taken
  bool headers_done_ = false;
};

// `serve` over fixture folders, with the transcripts `prepare` writes before
// it starts; waits until the first read of the transcripts has ended, so no
// late "changed" of that read reaches the tests' event streams.
class RouteServer {
 public:
  explicit RouteServer(std::function<void(const ServerFolders&)> prepare = {});

  std::uint16_t port() const { return server_->port(); }
  const ServerFolders& folders() const { return folders_; }

  // Stops the server and starts a new one over the same folders (a restart:
  // every store is read again from its file). Waits as the constructor does.
  void restart();
  // The same, but the new server serves `user` in place of the one who runs
  // the tests, so it refuses every request of the tests; it does not wait.
  void restart_serving(uid_t user);

  HttpAnswer call(Verb method, const std::string& target, const std::string& json_body = {});
  HttpAnswer get(const std::string& target) { return call(Verb::get, target); }

  // Makes an event nobody else sends (a scene save of a board kept for it)
  // and returns its marker: `EventStream::until(marker)` then gives exactly
  // what was announced before it.
  std::string mark();

 private:
  void start();
  ServerFolders folders_;
  std::unique_ptr<RunningServer> server_;
  std::string marker_board_;
};

// The value of a member "name":"value" in compact JSON, or "" (for tests that
// read an id out of an answer).
std::string member(std::string_view json, std::string_view name);

}  // namespace quillow_testing::routes
