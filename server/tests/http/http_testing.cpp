/*
 * Implements a real server on a loopback port plus a blocking raw client for the HTTP tests.
 * TestServer spawns api::serve on an ephemeral acceptor and runs the io_context on its own
 * threads. Its destructor stops and joins those threads, then shuts the services down, while
 * Runtime keeps the io_context object alive. RawClient keeps received but unconsumed bytes in
 * buffer_ plus an eof_ flag. Every read method here fills buffer_ through read_into_buffer and
 * takes only what it needs, so leftover bytes stay for the next call.
 */
#include "http_testing.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <poll.h>

namespace quillow_testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// An io_context whose services can be shut down, destroying every handler and
// coroutine it holds as its destructor would, without being freed.
class TestServer::Runtime : public asio::io_context {
 public:
  using asio::execution_context::shutdown;

  // A new one, kept until the process ends.
  static Runtime& make() {
    static std::mutex mutex;
    // Allocated with new and never deleted, so no Runtime is destroyed even at static destruction;
    // the mutex guards tests that create servers concurrently.
    static auto* kept = new std::vector<std::unique_ptr<Runtime>>();
    std::lock_guard lock(mutex);
    return *kept->emplace_back(std::make_unique<Runtime>());
  }
};

TestServer::TestServer(std::shared_ptr<const api::Router> router, api::ServerOptions options,
                       unsigned threads)
    : io_(Runtime::make()) {
  // Port 0 lets the OS choose a free port, read back on the next line; binding before the threads
  // start makes port() valid as soon as the constructor returns.
  tcp::acceptor listener(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port_ = listener.local_endpoint().port();
  asio::co_spawn(io_, api::serve(std::move(listener), std::move(router), options), asio::detached);
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { io_.run(); });
}

TestServer::~TestServer() {
  // Order matters: stop makes each run() return, join ensures no thread still executes a handler,
  // and only then shutdown destroys the pending handlers and coroutines.
  io_.stop();
  for (auto& t : threads_)
    t.join();
  io_.shutdown();
}

boost::asio::io_context& TestServer::io() {
  return io_;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // Both sides are lowercased for each header compared, and the first matching header wins.
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (auto& c : out)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  for (const auto& [n, v] : headers)
    if (lower(n) == lower(name)) return v;
  return std::nullopt;
}

RawClient::RawClient(std::uint16_t port) : socket_(io_) {
  socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
}

void RawClient::send(std::string_view bytes) {
  asio::write(socket_, asio::buffer(bytes));
}

// Waits up to `timeout` for bytes and appends what arrives; 0 at the end of
// the stream or when nothing came.
std::size_t RawClient::read_into_buffer(std::chrono::milliseconds timeout) {
  if (eof_) return 0;
  // poll provides the timeout that the blocking read_some lacks; a result of 0 (timeout) or -1
  // (error) both report no bytes.
  pollfd p{socket_.native_handle(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return 0;
  char chunk[65536];
  boost::system::error_code ec;
  auto n = socket_.read_some(asio::buffer(chunk), ec);
  // Any read error, end of stream included, sets eof_, so later calls return 0 without touching
  // the socket.
  if (ec) {
    eof_ = true;
    return 0;
  }
  buffer_.append(chunk, n);
  return n;
}

HttpResponse RawClient::read_response(bool head, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  // Loops until buffer_ holds n bytes and throws once the deadline passes or the stream has ended;
  // a read that times out without eof simply retries.
  auto need = [&](std::size_t n) {
    while (buffer_.size() < n) {
      if (left().count() == 0 || (read_into_buffer(left()) == 0 && eof_))
        throw std::runtime_error("response cut short: " + buffer_);
    }
  };
  std::size_t header_end;
  // need(size + 1) returns as soon as any new bytes arrive, so the terminator is searched again
  // after every read.
  while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos)
    need(buffer_.size() + 1);

  HttpResponse r;
  std::string_view head_text(buffer_.data(), header_end);
  auto line_end = head_text.find("\r\n");
  auto status_line = head_text.substr(0, line_end);
  // The code is taken from characters 9 to 11: "HTTP/1.1 404 Not Found" gives "404".
  r.status = static_cast<unsigned>(std::stoul(std::string(status_line.substr(9, 3))));
  auto rest =
      line_end == std::string_view::npos ? std::string_view{} : head_text.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    auto line = rest.substr(0, end);
    auto colon = line.find(':');
    // Leading spaces are stripped from the value; the name and any trailing spaces are kept as
    // received.
    std::string value(line.substr(colon + 1));
    while (!value.empty() && value.front() == ' ')
      value.erase(0, 1);
    r.headers.emplace_back(std::string(line.substr(0, colon)), value);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
  }
  buffer_.erase(0, header_end + 4);
  // These responses have no body, so any bytes after the headers stay buffered for the next
  // response.
  if (head || r.status == 204 || r.status == 304 || r.status / 100 == 1) return r;

  if (auto length = r.header("Content-Length")) {
    auto n = std::stoul(*length);
    need(n);
    r.body = buffer_.substr(0, n);
    buffer_.erase(0, n);
  } else if (r.header("Transfer-Encoding") == "chunked") {
    for (;;) {
      std::size_t line;
      while ((line = buffer_.find("\r\n")) == std::string::npos)
        need(buffer_.size() + 1);
      auto size = std::stoul(buffer_.substr(0, line), nullptr, 16);
      need(line + 2 + size + 2);
      r.body += buffer_.substr(line + 2, size);
      buffer_.erase(0, line + 2 + size + 2);
      if (size == 0) break;
    }
  } else {
    // Without a length, the body runs until the server closes; the loop keeps reading until eof_
    // and throws at the deadline.
    while (read_into_buffer(left()) > 0 || !eof_) {
      if (left().count() == 0) throw std::runtime_error("response body never ended");
    }
    r.body = std::move(buffer_);
    buffer_.clear();
  }
  return r;
}

std::string RawClient::read_some(std::chrono::milliseconds timeout, std::size_t max) {
  // Only touches the socket when nothing is buffered; otherwise it returns buffered bytes at once.
  if (buffer_.empty()) read_into_buffer(timeout);
  auto n = std::min(max, buffer_.size());
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

std::string RawClient::read_until(std::string_view needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t searched = 0;  // no match starts before this
  std::size_t at;
  while ((at = buffer_.find(needle, searched)) == std::string::npos) {
    // Restarts the next search near the end so a needle split across reads is still found: with 10
    // bytes buffered and a 4-byte needle, it resumes at 7.
    searched = buffer_.size() >= needle.size() ? buffer_.size() - needle.size() + 1 : 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Records a non-fatal test failure and hands back everything buffered, leaving buffer_ empty.
    if (left.count() <= 0 || (read_into_buffer(left) == 0 && eof_)) {
      ADD_FAILURE() << "never received " << needle << "; got: " << buffer_.substr(0, 2000);
      std::string out = std::move(buffer_);
      buffer_.clear();
      return out;
    }
  }
  std::string out = buffer_.substr(0, at + needle.size());
  buffer_.erase(0, at + needle.size());
  return out;
}

bool RawClient::closed_within(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    read_into_buffer(left);
    buffer_.clear();
  }
  return true;
}

void RawClient::close() {
  boost::system::error_code ec;
  // The error_code overload keeps a close on an already closed socket from throwing.
  socket_.close(ec);
}

std::string request(std::string_view method, std::string_view target,
                    std::string_view extra_headers, std::optional<std::string_view> body,
                    std::string_view host) {
  std::string out;
  out += method;
  out += ' ';
  out += target;
  out += " HTTP/1.1\r\nHost: ";
  out += host;
  out += "\r\n";
  out += extra_headers;
  if (body) {
    out += "Content-Length: " + std::to_string(body->size()) + "\r\n\r\n";
    out += *body;
  } else {
    out += "\r\n";
  }
  return out;
}

HttpResponse exchange(std::uint16_t port, std::string_view bytes, bool head) {
  RawClient client(port);
  client.send(bytes);
  return client.read_response(head);
}

api::Handler answer_text(std::string text) {
  // text is captured by value, so the handler owns it after answer_text returns.
  return [text](api::Request&) -> asio::awaitable<api::Result> {
    co_return api::Response::text(boost::beast::http::status::ok, "text/plain", text);
  };
}

}  // namespace quillow_testing
