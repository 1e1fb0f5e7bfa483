#include "http/events.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>

namespace quillow_server::api::events {

namespace {

constexpr auto redirect = [](boost::system::error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
};

// What the three parts of one stream share, all on the connection's strand:
// the receiving part hands one item at a time to the writing part, and the
// watching part says when the client is gone.
struct Shared {
  explicit Shared(const asio::any_io_executor& executor)
      : wake(executor), resume(executor), watcher_done(executor) {}

  std::optional<changes::Received> pending;  // handed over, not yet written
  bool closed = false;                       // the client is gone or a write failed
  bool watching = true;                      // the close watcher still runs
  asio::steady_timer wake;                   // the writer waits here
  asio::steady_timer resume;                 // the receiver waits here for the write
  asio::steady_timer watcher_done;           // the writer waits here for the watcher
};

constexpr std::string_view not_asked_text = "Expected request with `Accept: text/event-stream`";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return boost::beast::iequals(beast_view(a), beast_view(b));
}

// A quality value of zero ("0", "0.", "0.000") marks a media range the
// client refuses.
bool is_zero_quality(std::string_view parameter) {
  const auto equals = parameter.find('=');
  if (equals == std::string_view::npos ||
      !equal_ignoring_case(trim_blanks(parameter.substr(0, equals)), "q"))
    return false;
  const auto value = trim_blanks(parameter.substr(equals + 1));
  return value.starts_with('0') && value.find_first_not_of("0.") == std::string_view::npos &&
         value.find('.') == value.rfind('.');
}

// One media range of an Accept value: "text/event-stream", parameters after
// ";" allowed.
bool names_stream(std::string_view range) {
  auto semicolon = range.find(';');
  if (!equal_ignoring_case(trim_blanks(range.substr(0, semicolon)), "text/event-stream"))
    return false;
  while (semicolon != std::string_view::npos) {
    range.remove_prefix(semicolon + 1);
    semicolon = range.find(';');
    if (is_zero_quality(range.substr(0, semicolon))) return false;
  }
  return true;
}

// True when an Accept header of `request` names the stream.
bool asks_for_stream(const Request& request) {
  const auto [first, last] = request.header().equal_range(http::field::accept);
  for (auto field = first; field != last; ++field) {
    std::string_view ranges = std_view(field->value());
    while (!ranges.empty()) {
      const auto comma = ranges.find(',');
      if (names_stream(ranges.substr(0, comma))) return true;
      ranges.remove_prefix(comma == std::string_view::npos ? ranges.size() : comma + 1);
    }
  }
  return false;
}

void poke(asio::steady_timer& timer) {
  timer.cancel();
}

// Receives one item at a time; the next only once the writer has written the
// previous one, so a slow reader falls behind in the broadcast instead of
// piling up text here. Owns the receiver: it is dropped when this ends.
asio::awaitable<void> receive(std::shared_ptr<Shared> shared, changes::Receiver receiver) {
  while (!shared->closed) {
    auto item = co_await receiver.async_recv();
    if (shared->closed || std::holds_alternative<changes::Closed>(item)) break;
    shared->pending = std::move(item);
    poke(shared->wake);
    while (shared->pending && !shared->closed) {
      shared->resume.expires_at(asio::steady_timer::time_point::max());
      boost::system::error_code ec;
      co_await shared->resume.async_wait(redirect(ec));
    }
  }
}

// Keeps one read pending to notice the client closing the connection.
asio::awaitable<void> watch_close(std::shared_ptr<Shared> shared,
                                  boost::beast::tcp_stream& stream) {
  char byte = 0;
  for (;;) {
    boost::system::error_code ec;
    co_await stream.socket().async_read_some(asio::buffer(&byte, 1), redirect(ec));
    if (ec || shared->closed) break;
  }
  shared->closed = true;
  shared->watching = false;
  // A write stuck on a client that no longer reads ends here too.
  boost::system::error_code ignored;
  stream.socket().cancel(ignored);
  poke(shared->wake);
  poke(shared->resume);
  poke(shared->watcher_done);
}

}  // namespace

Result events(const Request& request, const changes::Changes& changes) {
  if (!asks_for_stream(request))
    return std::unexpected(
        error::ApiError::status(http::status::not_acceptable, std::string(not_asked_text)));
  return Response::event_stream(changes);
}

std::string event_of(const changes::Changes& changes, const changes::Received& item) {
  std::string_view name = changes.event();
  std::string_view data = "{}";
  if (const auto* message = std::get_if<changes::Message>(&item)) {
    name = message->event;
    data = message->data;
  }
  std::string out;
  out.reserve(name.size() + data.size() + 16);
  out += "event: ";
  out += name;
  out += '\n';
  // One "data:" line per line of the data; "\r\n", "\r" and "\n" all end a
  // line in the event-stream format.
  for (;;) {
    auto end = data.find_first_of("\r\n");
    out += "data: ";
    out += data.substr(0, end);
    out += '\n';
    if (end == std::string_view::npos) break;
    if (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ++end;
    data.remove_prefix(end + 1);
  }
  out += '\n';
  return out;
}

asio::awaitable<void> stream(boost::beast::tcp_stream& stream, const changes::Changes& changes,
                             changes::Receiver receiver,
                             std::chrono::steady_clock::duration keep_alive) {
  auto executor = co_await asio::this_coro::executor;
  auto shared = std::make_shared<Shared>(executor);
  asio::co_spawn(executor, receive(shared, std::move(receiver)), asio::detached);
  asio::co_spawn(executor, watch_close(shared, stream), asio::detached);

  auto write = [&](std::string_view text) -> asio::awaitable<bool> {
    // Named, as scripts/check-co-await.sh requires of what an awaiting
    // statement passes (the chunk holds a shared_ptr).
    const auto chunk = boost::beast::http::make_chunk(asio::buffer(text));
    boost::system::error_code ec;
    co_await asio::async_write(stream, chunk, redirect(ec));
    co_return !ec;
  };

  auto deadline = std::chrono::steady_clock::now() + keep_alive;
  while (!shared->closed) {
    if (shared->pending) {
      const auto text = event_of(changes, *shared->pending);
      const bool ok = co_await write(text);
      shared->pending.reset();
      poke(shared->resume);
      if (!ok) break;
      deadline = std::chrono::steady_clock::now() + keep_alive;
      continue;
    }
    shared->wake.expires_at(deadline);
    boost::system::error_code ec;
    co_await shared->wake.async_wait(redirect(ec));
    if (ec || shared->closed || shared->pending) continue;
    if (!co_await write(":\n\n")) break;
    deadline = std::chrono::steady_clock::now() + keep_alive;
  }

  shared->closed = true;
  poke(shared->resume);
  // The watcher reads from the stream: wait for it before the connection
  // lets the stream go.
  boost::system::error_code ignored;
  stream.socket().cancel(ignored);
  while (shared->watching) {
    shared->watcher_done.expires_at(asio::steady_timer::time_point::max());
    co_await shared->watcher_done.async_wait(redirect(ignored));
  }
}

}  // namespace quillow_server::api::events
