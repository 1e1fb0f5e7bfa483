#include "api/server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/events.hpp"
#include "api/host.hpp"
#include "log/log.hpp"

namespace quillow_server::api {

namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto redirect = [](boost::system::error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
};

struct Shared {
  std::shared_ptr<const Router> router;
  ServerOptions options;
  std::uint16_t port;
  std::atomic<std::size_t> open{0};
};

// Counts a connection as open for as long as it lives.
class OpenConnection {
 public:
  explicit OpenConnection(Shared& shared) : shared_(shared) { ++shared_.open; }
  ~OpenConnection() { --shared_.open; }
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;

 private:
  Shared& shared_;
};

// The path and query of a request target, origin form ("/a?b") or absolute
// form ("http://host:1/a?b").
struct Target {
  std::string_view path;
  std::optional<std::string_view> query;
};

Target split_target(std::string_view target) {
  if (!target.starts_with('/')) {
    if (auto scheme = target.find("://"); scheme != std::string_view::npos) {
      auto rest = target.substr(scheme + 3);
      auto path_start = rest.find_first_of("/?#");
      target = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
    }
  }
  if (auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  Target out;
  if (auto question = target.find('?'); question != std::string_view::npos) {
    out.path = target.substr(0, question);
    out.query = target.substr(question + 1);
  } else {
    out.path = target;
  }
  if (out.path.empty()) out.path = "/";
  return out;
}

bool expects_continue(const http::request_header<>& header) {
  auto it = header.find(http::field::expect);
  if (it == header.end()) return false;
  return beast::iequals(it->value(), "100-continue");
}

// Beast reads at most this much at a time.
constexpr std::size_t body_read_size = 64 * 1024;

bool is_out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory ||
         ec == boost::system::error_code(ENFILE, boost::system::system_category());
}

// One connection: reads requests one after another and answers each.
class Connection final : public BodySource {
 public:
  Connection(tcp::socket socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)), counted_(*shared_) {}

  asio::awaitable<void> run();

  // BodySource: the body of the current request.
  asio::awaitable<std::expected<std::string_view, error::ApiError>> read_body(
      std::size_t limit) override;

 private:
  using Parser = http::request_parser<http::string_body>;

  asio::awaitable<bool> wait_for_request();
  asio::awaitable<Response> answer(Parser& parser);
  asio::awaitable<bool> drain_unread_body(Parser& parser);
  asio::awaitable<bool> write(Response response, bool head, bool keep_alive);

  asio::awaitable<void> write_bare(http::status status);
  asio::awaitable<void> linger();

  const ServerOptions& options() const { return shared_->options; }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  OpenConnection counted_;
  beast::flat_buffer buffer_;
  unsigned version_ = 11;

  // The current request's body state.
  Parser* parser_ = nullptr;
  bool body_read_ = false;
  bool must_close_ = false;
  std::optional<std::expected<std::string_view, error::ApiError>> body_;
};

asio::awaitable<void> Connection::run() {
  bool first = true;
  for (;;) {
    if (!first && !co_await wait_for_request()) break;
    first = false;

    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(options().header_limit));
    // The route decides the body limit once the header is known. (Not
    // boost::none: Beast 1.74 compares an empty limit as smaller than any
    // length and refuses every body.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(options().header_timeout);
    boost::system::error_code ec;
    co_await http::async_read_header(stream_, buffer_, parser, redirect(ec));
    if (ec) {
      if (ec == http::error::header_limit)
        co_await write_bare(http::status::request_header_fields_too_large);
      else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message)
        co_await write_bare(http::status::bad_request);
      break;
    }

    parser_ = &parser;
    version_ = parser.get().version();
    body_read_ = false;
    must_close_ = false;
    body_.reset();

    Response response = co_await answer(parser);
    const auto& header = parser.get();
    const bool head = header.method() == http::verb::head;

    if (auto* events = std::get_if<EventStreamBody>(&response.body); events != nullptr && !head) {
      // The stream holds the connection until the client goes away.
      auto receiver = events->changes.subscribe();
      http::response<http::empty_body> res{response.status, header.version()};
      for (const auto& field : response.headers)
        res.set(field.name_string(), field.value());
      res.chunked(true);
      http::response_serializer<http::empty_body> serializer{res};
      stream_.expires_never();
      co_await http::async_write_header(stream_, serializer, redirect(ec));
      if (!ec)
        co_await events::stream(stream_, events->changes, std::move(receiver),
                                options().event_keep_alive);
      break;
    }

    bool keep_alive = parser.keep_alive();
    if (!body_read_ && keep_alive) keep_alive = co_await drain_unread_body(parser);
    if (must_close_) keep_alive = false;
    parser_ = nullptr;
    const bool written = co_await write(std::move(response), head, keep_alive);
    if (written && must_close_) co_await linger();
    if (!written || !keep_alive) break;
  }
  boost::system::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.close();
}

// Between requests: waits up to the keep-alive timeout for the next one to
// begin. False when the client closed or stayed silent.
asio::awaitable<bool> Connection::wait_for_request() {
  if (buffer_.size() > 0) co_return true;
  stream_.expires_after(options().keep_alive_timeout);
  boost::system::error_code ec;
  auto n = co_await stream_.async_read_some(buffer_.prepare(4096), redirect(ec));
  if (ec) co_return false;
  buffer_.commit(n);
  co_return true;
}

asio::awaitable<Response> Connection::answer(Parser& parser) {
  const auto& header = parser.get();
  if (auto refused = host::check(header, shared_->port)) co_return refused->response();

  const auto target = split_target(std_view(header.target()));
  const Router& router = *shared_->router;
  auto found = router.find(target.path, header.method());
  const Handler* handler = &router.fallback_handler();
  Request::Captures captures;
  std::size_t limit = default_body_limit;
  if (found) {
    if (found->handler == nullptr) {
      Response r = Response::empty(http::status::method_not_allowed);
      r.headers.set(http::field::allow, found->allow);
      co_return r;
    }
    if (found->decode_failed)
      co_return error::ApiError::bad_request("Invalid URL: a path segment is not valid UTF-8")
          .response();
    handler = found->handler;
    captures = std::move(found->captures);
    limit = found->body_limit;
  }

  Request request(header, target.path, target.query, std::move(captures), this, limit);
  // An exception escaping a handler becomes a logged 500; it never ends the
  // process or the other connections.
  std::optional<Result> result;
  try {
    result.emplace(co_await (*handler)(request));
  } catch (const std::exception& e) {
    result.emplace(std::unexpected(
        error::ApiError::internal(std::string("request handler failed: ") + e.what())));
  } catch (...) {
    result.emplace(
        std::unexpected(error::ApiError::internal("request handler failed: unknown exception")));
  }
  if (!*result) co_return result->error().response();
  co_return std::move(**result);
}

asio::awaitable<std::expected<std::string_view, error::ApiError>> Connection::read_body(
    std::size_t limit) {
  if (body_) co_return *body_;
  Parser& parser = *parser_;
  body_read_ = true;
  auto fail = [&](std::string_view why) {
    must_close_ = true;
    body_.emplace(std::unexpected(
        error::ApiError::bad_request("Failed to buffer the request body: " + std::string(why))));
    return *body_;
  };

  if (auto length = parser.content_length(); length && *length > limit)
    co_return fail("length limit exceeded");
  if (!parser.is_done()) {
    parser.body_limit(limit);
    if (expects_continue(parser.get())) {
      static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(options().body_idle_timeout);
      boost::system::error_code ec;
      co_await asio::async_write(stream_, asio::buffer(interim), redirect(ec));
      if (ec) co_return fail(ec.message());
    }
    // Room for full-sized reads: the buffer was sized for a header, and a
    // large body read a few kilobytes at a time costs a thread hand-off each.
    buffer_.reserve(body_read_size);
    while (!parser.is_done()) {
      stream_.expires_after(options().body_idle_timeout);
      boost::system::error_code ec;
      co_await http::async_read_some(stream_, buffer_, parser, redirect(ec));
      if (ec == http::error::body_limit) co_return fail("length limit exceeded");
      if (ec) co_return fail(ec.message());
    }
  }
  body_.emplace(std::string_view(parser.get().body()));
  co_return *body_;
}

// A body the handler never asked for is read and dropped, up to the default
// limit, so the connection can serve the next request; false when the
// connection must close instead.
asio::awaitable<bool> Connection::drain_unread_body(Parser& parser) {
  if (parser.is_done()) co_return true;
  // The client waits for our go-ahead before sending; rather than invite a
  // body nobody reads, close after the answer.
  if (expects_continue(parser.get())) co_return false;
  auto body = co_await read_body(default_body_limit);
  co_return body.has_value();
}

asio::awaitable<bool> Connection::write(Response response, bool head, bool keep_alive) {
  boost::system::error_code ec;
  stream_.expires_after(options().body_idle_timeout);
  auto finish = [&](auto& res) {
    for (const auto& field : response.headers)
      res.set(field.name_string(), field.value());
    res.keep_alive(keep_alive);
  };

  // HEAD: the header the GET would have, without the body.
  if (head) {
    http::response<http::empty_body> res{response.status, version_};
    finish(res);
    std::optional<std::uint64_t> size;
    if (auto* text = std::get_if<TextBody>(&response.body)) size = text->bytes.size();
    if (auto* bytes = std::get_if<StaticBody>(&response.body)) size = bytes->bytes.size();
    if (auto* file = std::get_if<FileBody>(&response.body)) size = file->file.size();
    if (size && response.status != http::status::no_content &&
        response.status != http::status::not_modified)
      res.content_length(*size);
    http::response_serializer<http::empty_body> serializer{res};
    co_await http::async_write_header(stream_, serializer, redirect(ec));
    co_return !ec;
  }

  if (auto* bytes = std::get_if<StaticBody>(&response.body)) {
    http::response<http::span_body<const char>> res{response.status, version_};
    finish(res);
    res.body() = {bytes->bytes.data(), bytes->bytes.size()};
    res.prepare_payload();
    co_await http::async_write(stream_, res, redirect(ec));
  } else if (auto* file = std::get_if<FileBody>(&response.body)) {
    http::response<http::file_body> res{response.status, version_};
    finish(res);
    res.body() = std::move(file->file);
    res.prepare_payload();
    co_await http::async_write(stream_, res, redirect(ec));
  } else {
    http::response<http::string_body> res{response.status, version_};
    finish(res);
    if (auto* text = std::get_if<TextBody>(&response.body)) res.body() = std::move(text->bytes);
    res.prepare_payload();
    co_await http::async_write(stream_, res, redirect(ec));
  }
  co_return !ec;
}

// After refusing a body the client is still sending: stop sending, then read
// and drop what still comes for a short while before closing. Closing at once
// with unread bytes would reset the connection, and the client could lose the
// answer it has not read yet.
asio::awaitable<void> Connection::linger() {
  boost::system::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.expires_after(std::chrono::seconds(2));
  std::array<char, 16384> sink;
  while (!ec)
    co_await stream_.async_read_some(asio::buffer(sink), redirect(ec));
}

// An answer to a request that could not be read; the connection closes after.
asio::awaitable<void> Connection::write_bare(http::status status) {
  http::response<http::empty_body> res{status, 11};
  res.keep_alive(false);
  res.content_length(0);
  stream_.expires_after(options().header_timeout);
  boost::system::error_code ec;
  co_await http::async_write(stream_, res, redirect(ec));
}

asio::awaitable<void> run_connection(tcp::socket socket, std::shared_ptr<Shared> shared) {
  Connection connection(std::move(socket), std::move(shared));
  try {
    co_await connection.run();
  } catch (const std::exception& e) {
    log::logger("quillow_server")->error("connection failed: {}", e.what());
  }
}

}  // namespace

void keep_freed_memory() {
#if defined(__GLIBC__)
  static const bool kept = [] {
    constexpr int mib = 1024 * 1024;
    // Either setting also ends glibc's own moving of both thresholds.
    return mallopt(M_MMAP_THRESHOLD, 32 * mib) == 1 && mallopt(M_TRIM_THRESHOLD, 64 * mib) == 1;
  }();
  (void)kept;
#endif
}

unsigned io_threads() {
  return std::max(2u, std::thread::hardware_concurrency() / 2);
}

asio::awaitable<void> serve(tcp::acceptor listener, std::shared_ptr<const Router> router,
                            ServerOptions options) {
  keep_freed_memory();
  auto shared = std::make_shared<Shared>();
  shared->router = std::move(router);
  shared->options = options;
  shared->port = listener.local_endpoint().port();
  auto executor = listener.get_executor();
  asio::steady_timer backoff(executor);

  for (;;) {
    tcp::socket socket(asio::make_strand(executor));
    boost::system::error_code ec;
    co_await listener.async_accept(socket, redirect(ec));
    if (ec == asio::error::operation_aborted && !listener.is_open()) co_return;
    if (ec) {
      if (ec == asio::error::connection_aborted) continue;
      log::logger("quillow_server")->warn("accepting a connection failed: {}", ec.message());
      // Out of descriptors: give the open connections time to finish.
      backoff.expires_after(is_out_of_descriptors(ec) ? options.accept_backoff
                                                      : std::chrono::milliseconds(10));
      co_await backoff.async_wait(redirect(ec));
      continue;
    }
    if (shared->open.load() >= options.max_connections) {
      socket.close(ec);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto strand = socket.get_executor();
    asio::co_spawn(strand, run_connection(std::move(socket), shared), asio::detached);
  }
}

}  // namespace quillow_server::api
