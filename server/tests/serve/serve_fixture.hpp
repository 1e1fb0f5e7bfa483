#pragma once

// A whole server for end-to-end tests: `serve` over real folders (a Claude
// Desktop folder written by the desktop fixture, a projects folder, a data
// folder and a Claude Code configuration folder, all temporary) on a port the
// system chooses, with a small HTTP/1.1 client.

#include "runtime/asio.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serve/serve.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_testing {

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
  boost::beast::http::fields headers;
};

// One request on a fresh connection to 127.0.0.1:`port`; the Host header is
// "127.0.0.1:<port>" unless `headers` holds another.
HttpAnswer http_request(std::uint16_t port, boost::beast::http::verb method,
                        const std::string& target, const std::string& body = {},
                        const std::vector<std::pair<std::string, std::string>>& headers = {});

HttpAnswer http_get(std::uint16_t port, const std::string& target);
// A POST with "Content-Type: application/json".
HttpAnswer http_post_json(std::uint16_t port, const std::string& target, const std::string& body);

// The folders of one server: made empty but for the Claude Desktop fixture
// (written unless `desktop` is false). Write store files before `start`.
class ServerFolders {
 public:
  explicit ServerFolders(bool desktop = true);

  quillow_server::Config config(std::uint16_t port = 0) const;

  std::filesystem::path desktop() const { return root_.path() / "claude"; }
  std::filesystem::path projects() const { return root_.path() / "projects"; }
  std::filesystem::path data() const { return root_.path() / "data"; }
  std::filesystem::path claude_config() const { return root_.path() / "claude-code"; }
  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
};

// A new io_context that lives until the process ends. A server has no
// orderly stop: its watchers, its blocking jobs and the change broadcast may
// post to the runtime at any time, so the runtime a test stops is never
// destroyed under them.
boost::asio::io_context& lasting_io_context();

// The same for a whole runtime (two I/O threads and the pools): a test stops
// it, which joins every thread of it, and it is kept until the process ends.
quillow_server::Runtime& lasting_runtime();

// `serve` on a runtime of its own, listening on a port the system chose, with
// `started` given to it. Stopped (and every thread of its runtime joined)
// when destroyed; the runtime, and with it the server, is kept (see
// lasting_runtime).
class RunningServer {
 public:
  explicit RunningServer(quillow_server::Config config, std::function<void()> started = {});
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  std::uint16_t port() const { return port_; }
  quillow_server::Runtime& runtime() { return runtime_; }
  // The result of `serve` once it has ended (a start-up failure), waiting up
  // to `limit`; none while it still serves.
  std::optional<std::expected<void, quillow_server::ServeError>> ended(
      std::chrono::milliseconds limit);

 private:
  quillow_server::Runtime& runtime_ = lasting_runtime();
  std::uint16_t port_ = 0;
  std::promise<std::expected<void, quillow_server::ServeError>> done_;
  std::future<std::expected<void, quillow_server::ServeError>> ended_;
};

}  // namespace quillow_testing
