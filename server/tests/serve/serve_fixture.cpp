/*
 * A blocking HTTP/1.1 client that opens one loopback connection per request. Alongside it,
 * io_contexts and runtimes that are never destroyed, folders made under a temporary root, and
 * RunningServer. RunningServer binds before it starts `serve`, so its port is known as soon as it
 * is constructed. It then runs `serve` on a lasting runtime and passes the outcome through a
 * promise, which `ended` waits on.
 */
#include "serve/serve_fixture.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/string_body.hpp>

#include "desktop_fixture.hpp"

namespace quillow_testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

HttpAnswer http_request(std::uint16_t port, http::verb method, const std::string& target,
                        const std::string& body,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers)
    request.set(name, value);
  // POST and PUT always get a Content-Length, even with an empty body; a GET with no body gets
  // none.
  if (!body.empty() || method == http::verb::post || method == http::verb::put) {
    request.body() = body;
    request.prepare_payload();
  }
  // A server may answer and close before the whole body was sent (a body over
  // its limit): the answer is read all the same.
  boost::system::error_code write_failed;
  http::write(socket, request, write_failed);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 64 << 20 is 64 MiB, the largest answer body this client accepts.
  parser.body_limit(64 << 20);
  // A HEAD answer announces a length but carries no body, so the parser must not wait for one.
  if (method == http::verb::head) parser.skip(true);
  // This overload throws on failure, so a server that closes without answering fails the test
  // here.
  http::read(socket, buffer, parser);
  auto response = parser.release();
  HttpAnswer answer;
  answer.status = response.result_int();
  answer.body = std::move(response.body());
  for (const auto& field : response)
    answer.headers.insert(field.name_string(), field.value());
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  return answer;
}

HttpAnswer http_get(std::uint16_t port, const std::string& target) {
  return http_request(port, http::verb::get, target);
}

HttpAnswer http_post_json(std::uint16_t port, const std::string& target, const std::string& body) {
  return http_request(port, http::verb::post, target, body, {{"Content-Type", "application/json"}});
}

boost::asio::io_context& lasting_io_context() {
  static std::mutex mutex;
  // The vector is allocated with new and never deleted, so neither it nor any context in it is
  // destroyed at exit; the mutex serialises concurrent callers.
  static auto* kept = new std::vector<std::unique_ptr<asio::io_context>>();
  std::lock_guard lock(mutex);
  // Each call adds a fresh context. The unique_ptr keeps the returned reference valid when the
  // vector grows.
  return *kept->emplace_back(std::make_unique<asio::io_context>());
}

quillow_server::Runtime& lasting_runtime() {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<quillow_server::Runtime>>();
  std::lock_guard lock(mutex);
  return *kept->emplace_back(std::make_unique<quillow_server::Runtime>(2));
}

ServerFolders::ServerFolders(bool desktop) {
  std::filesystem::create_directories(projects());
  std::filesystem::create_directories(data());
  std::filesystem::create_directories(claude_config());
  // The projects, data and Claude Code folders are always created, along with the root above them;
  // the desktop fixture is written only on request.
  if (desktop) quillow_tools::desktop_fixture::write_desktop_folder(this->desktop());
}

quillow_server::Config ServerFolders::config(std::uint16_t port) const {
  return quillow_server::Config{.data_dir = data(),
                                .claude_desktop_dir = desktop(),
                                .projects_dir = projects(),
                                .claude_config_dir = claude_config(),
                                .port = port};
}

RunningServer::RunningServer(quillow_server::Config config, std::function<void()> started)
    : ended_(done_.get_future()) {
  // Port 0 resolves here to the port the system chose; a failed bind throws before any coroutine
  // starts.
  auto listener = quillow_server::bind(runtime_.io().get_executor(), config.port);
  if (!listener) throw std::runtime_error("bind: " + listener.error().text);
  port_ = listener->local_endpoint().port();
  asio::co_spawn(
      runtime_.io(),
      quillow_server::serve(runtime_, std::move(config), std::move(*listener), std::move(started)),
      [this](std::exception_ptr thrown, std::expected<void, quillow_server::ServeError> result) {
        // An exception from the coroutine becomes a ServeError holding only its what() text, so
        // callers see a single kind of failure.
        if (thrown) {
          try {
            std::rethrow_exception(thrown);
          } catch (const std::exception& e) {
            result = std::unexpected(quillow_server::ServeError{{}, e.what()});
          }
        }
        done_.set_value(std::move(result));
      });
}

RunningServer::~RunningServer() {
  // Only stopped here; the runtime itself lives on in lasting_runtime's vector.
  runtime_.stop();
}

std::optional<std::expected<void, quillow_server::ServeError>> RunningServer::ended(
    std::chrono::milliseconds limit) {
  // With a limit of 0 ms this only checks the state. Since get empties the future, a result is
  // returned at most once.
  if (ended_.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return ended_.get();
}

}  // namespace quillow_testing
