/*
 * Shared helpers for the route tests: scope queries, transcript lines written as files, a reader
 * of the server's event stream, a whole running server, and a lookup of string members in JSON
 * text. Transcripts are JSON lines under the projects folder, each prompt or reply naming its
 * parent's uuid. EventStream sends its request when built; next() then reads the socket until
 * take_event can cut a whole event out of the bytes, undoing the chunked framing first.
 * RouteServer waits after each start until reading transcripts is done, and mark() saves a fresh
 * random id on a board made at construction so until() can find it in later events.
 */
#include "routes/route_testing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "json/uuid.hpp"
#include "testing/eventually.hpp"

namespace quillow_testing::routes {

std::string scope_text(std::string_view account, std::string_view org) {
  return std::string(account) + "/" + std::string(org);
}

std::string scope1_query() {
  return "?scope=" + scope_text(fixture::kAccount1, fixture::kOrg1);
}
std::string scope2_query() {
  return "?scope=" + scope_text(fixture::kAccount1, fixture::kOrg2);
}

// Every transcript goes under the same project folder, named by its CLI id, for example
// projects/project/<cli_id>.jsonl.
std::filesystem::path transcript_path(const ServerFolders& folders, std::string_view cli_id) {
  return folders.projects() / "project" / (std::string(cli_id) + ".jsonl");
}

// Each line, the last one included, ends with a newline.
void write_transcript(const ServerFolders& folders, std::string_view cli_id,
                      const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\n";
  write_file(transcript_path(folders, cli_id), text);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A null parent marks the first prompt of a transcript. Text and ids are pasted in without
// escaping, so callers pass values with no quotes or backslashes.
std::string prompt_line(std::string_view uuid, std::optional<std::string_view> parent,
                        std::string_view text, std::string_view at, std::string_view prompt_id) {
  std::string out = "{\"parentUuid\":";
  out += parent ? "\"" + std::string(*parent) + "\"" : "null";
  out += ",\"isSidechain\":false,\"type\":\"user\",\"promptId\":\"" + std::string(prompt_id) +
         "\",\"origin\":{\"kind\":\"human\"},\"timestamp\":\"" + std::string(at) +
         "\",\"message\":{\"role\":\"user\",\"content\":\"" + std::string(text) +
         "\"},\"uuid\":\"" + std::string(uuid) + "\"}";
  return out;
}

std::string reply_line(std::string_view uuid, std::string_view parent, std::string_view text,
                       std::string_view at, std::string_view message_id) {
  // The message id set here is what ties a reply to a reply of the same id in the model.
  return "{\"parentUuid\":\"" + std::string(parent) +
         "\",\"isSidechain\":false,\"type\":\"assistant\",\"timestamp\":\"" + std::string(at) +
         "\",\"message\":{\"id\":\"" + std::string(message_id) +
         "\",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"" +
         std::string(text) + "\"}]},\"uuid\":\"" + std::string(uuid) + "\"}";
}

// The request goes out at once; nothing is read until next() is called.
EventStream::EventStream(std::uint16_t port) : client_(port) {
  client_.send(request("GET", "/api/events", "Accept: text/event-stream\r\n"));
}

// raw_ holds bytes not yet de-chunked and decoded_ holds the joined chunk payloads; both keep
// partial input between calls. The result is false until a whole event, ended by a blank line, is
// there.
bool EventStream::take_event(Event& out) {
  // Chunked framing: "<hex size>\r\n<bytes>\r\n", after the header block.
  if (!headers_done_) {
    const auto end = raw_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    raw_.erase(0, end + 4);
    headers_done_ = true;
  }
  for (;;) {
    const auto size_end = raw_.find("\r\n");
    if (size_end == std::string::npos) break;
    const std::size_t size = std::strtoul(raw_.substr(0, size_end).c_str(), nullptr, 16);
    // A chunk is used only when all of it has come: for "5\r\nhello\r\n", size_end is 1, and
    // 1+2+5+2 = 10 bytes must be in raw_.
    if (raw_.size() < size_end + 2 + size + 2) break;
    decoded_ += raw_.substr(size_end + 2, size);
    raw_.erase(0, size_end + 2 + size + 2);
  }
  for (;;) {
    const auto end = decoded_.find("\n\n");
    if (end == std::string::npos) return false;
    const std::string block = decoded_.substr(0, end);
    decoded_.erase(0, end + 2);
    if (block.starts_with(":")) continue;  // keep-alive
    Event event;
    std::size_t at = 0;
    while (at < block.size()) {
      auto line_end = block.find('\n', at);
      if (line_end == std::string::npos) line_end = block.size();
      const std::string line = block.substr(at, line_end - at);
      // Only the event and data lines are kept; a second data line replaces the first.
      if (line.starts_with("event: ")) event.name = line.substr(7);
      if (line.starts_with("data: ")) event.data = line.substr(6);
      at = line_end + 1;
    }
    out = std::move(event);
    return true;
  }
}

// Bytes already read are tried first, so a buffered event comes back without waiting; each read is
// given only the time left before the deadline.
std::optional<Event> EventStream::next(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Event event;
  while (!take_event(event)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    raw_ += client_.read_some(left);
  }
  return event;
}

// The event carrying the marker is used up but not returned.
std::vector<Event> EventStream::until(std::string_view marker) {
  std::vector<Event> before;
  while (auto event = next()) {
    if (event->data.find(marker) != std::string::npos) return before;
    before.push_back(std::move(*event));
  }
  ADD_FAILURE() << "the marker " << marker << " never came";
  return before;
}

RouteServer::RouteServer(std::function<void(const ServerFolders&)> prepare) {
  if (prepare) prepare(folders_);
  start();
  // The marker board is made once per RouteServer, after the first start.
  marker_board_ = member(call(Verb::post, "/api/boards", R"({"name":"marker"})").body, "id");
}

void RouteServer::start() {
  server_ = std::make_unique<RunningServer>(folders_.config());
  // A start counts as done only when the sessions payload shows transcriptReading as null, or
  // after 30 s.
  EXPECT_TRUE(eventually(
      [&] {
        return get("/api/sessions").body.find("\"transcriptReading\":null") != std::string::npos;
      },
      std::chrono::seconds(30)));
}

void RouteServer::restart() {
  // The old server is destroyed before a new one starts over the same folders.
  server_.reset();
  start();
}

// Unlike restart(), this does not wait for transcripts to be read.
void RouteServer::restart_serving(uid_t user) {
  server_.reset();
  auto config = folders_.config();
  config.served_user = user;
  server_ = std::make_unique<RunningServer>(config);
}

HttpAnswer RouteServer::call(Verb method, const std::string& target, const std::string& json_body) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!json_body.empty()) headers.emplace_back("Content-Type", "application/json");
  return http_request(port(), method, target, json_body, headers);
}

std::string RouteServer::mark() {
  // A random v4 id, sent as the clientId of a save of the marker board, so that its text can be
  // looked for in later events with until().
  const std::string marker = quillow_server::json::Uuid::random_v4().to_string();
  const auto saved =
      call(Verb::put, "/api/boards/" + marker_board_ + "/scene",
           R"({"clientId":")" + marker + R"(","scene":{"appState":{},"elements":[]}})");
  EXPECT_EQ(saved.status, 200u) << saved.body;
  return marker;
}

// Only members whose value is a string are found: the first match anywhere in the text, at any
// depth. member(R"({"id":"b1"})", "id") gives "b1"; a missing name gives "". The value ends at the
// next quote.
std::string member(std::string_view json, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":\"";
  const auto at = json.find(key);
  if (at == std::string_view::npos) return "";
  const auto begin = at + key.size();
  const auto end = json.find('"', begin);
  return std::string(json.substr(begin, end - begin));
}

}  // namespace quillow_testing::routes
