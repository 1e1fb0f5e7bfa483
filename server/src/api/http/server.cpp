#include "http/server.hpp"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/body_budget.hpp"
#include "http/events.hpp"
#include "http/host.hpp"
#include "log/log.hpp"

namespace quillow_server::api {

namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto redirect = [](boost::system::error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
};

// One open connection as the table of connections sees it.
struct Slot : std::enable_shared_from_this<Slot> {
  explicit Slot(asio::any_io_executor executor) : strand(std::move(executor)) {}

  const asio::any_io_executor strand;
  // The connection's stream while it lives, and whether it is reading its
  // next request; set and read on `strand` only.
  beast::tcp_stream* stream = nullptr;
  bool reading = false;

  // Where the table of connections keeps it; guarded by the table's lock.
  enum class Place {
    // Its request came whole and is being answered (or it serves an event
    // stream): it keeps its place.
    busy,
    // Waiting for its next request.
    idle,
    // Its request has begun (or, new, it has not yet sent one) and has not
    // yet come whole: head or body still to come.
    unfinished,
  };
  Place place = Place::busy;
  Slot* older = nullptr;
  Slot* newer = nullptr;
  // Counted among the open connections; false once closed, or once chosen
  // to make room for a new one.
  bool counted = true;

  // Whether it serves an event stream; set and read on `strand` only.
  bool streaming = false;
};

// Ends a connection at once from its strand, whatever it is waiting for: no
// more bytes go either way (its next read sees the end, its next write
// fails, now or later), and what it waits for now is cancelled.
void cut(const std::shared_ptr<Slot>& slot) {
  asio::post(slot->strand, [slot] {
    if (slot->stream == nullptr) return;
    boost::system::error_code ignored;
    slot->stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    slot->stream->socket().cancel(ignored);
  });
}

// The open connections: how many there are, and which may be closed to make
// room for a new one at the cap, in the order they go: first the idle ones
// (waiting for their next request), least recently active first; then those
// whose request has not yet come whole, the one unfinished longest first.
// Thread-safe.
//
// A client that does not finish its request holds its place as surely as one
// being answered, and any local process may open as many connections as there
// are places and trickle a head into each, or a body just above the minimum
// rate: if only idle connections made room, such a process would lock out the
// pages and Claude Code's hooks for as long as it liked. A new connection
// counts as unfinished from its acceptance and is the newest of them, so it
// is the last to go: a fresh client (whose head comes in one write) is
// answered however many unfinished requests there are. Of the unfinished
// ones, the one begun longest ago goes first rather than the slowest: it has
// had the most time, the head that trickles longest is nearest its deadline
// anyway, and the newcomer is never the one chosen. An honest upload that
// meets such a flood may be cut off; it would have found no place otherwise.
class Connections {
 public:
  // Counts `slot`, a new connection, when there is room, or when an idle or
  // unfinished one can be closed to make room (it is told to close on its own
  // strand: an idle one at once when it is reading, else once its answer is
  // written; an unfinished one at once). The new one counts as unfinished
  // from now. False when every place is held by a busy connection.
  bool admit(std::size_t cap, Slot& slot) {
    std::shared_ptr<Slot> closing;
    Slot::Place was = Slot::Place::busy;
    {
      std::lock_guard guard(lock_);
      if (open_ >= cap) {
        auto& from = idle_.oldest != nullptr ? idle_ : unfinished_;
        if (from.oldest == nullptr) return false;
        closing = from.oldest->shared_from_this();
        was = closing->place;
        unlink(*closing);
        // Its place goes to the new connection at once.
        closing->counted = false;
      } else {
        ++open_;
      }
      link(slot, Slot::Place::unfinished);
    }
    if (closing)
      asio::post(closing->strand, [closing, was] {
        if (closing->stream == nullptr) return;
        boost::system::error_code ignored;
        if (was == Slot::Place::unfinished) {
          // Its client is still sending: nothing is owed to it. Closing, not
          // only cancelling, gives the descriptor back now, even while its
          // request waits (for the body budget, say) without reading.
          closing->stream->socket().close(ignored);
        } else if (closing->reading) {
          closing->stream->socket().cancel(ignored);
        }
      });
    return true;
  }

  // The connection is done with its requests so far and waits, or is about
  // to wait, for the next one: it may be closed to make room. One already
  // idle keeps its place. False when it was chosen to make room meanwhile
  // (it must end).
  bool idle(Slot& slot) { return move_to(slot, Slot::Place::idle); }

  // The connection's next request has begun (or, new, it waits for its
  // first): until it has come whole, the connection may be closed to make
  // room. One already unfinished keeps its place. False when it was chosen to
  // make room meanwhile (it must end without answering).
  bool unfinished(Slot& slot) { return move_to(slot, Slot::Place::unfinished); }

  // Moves a counted connection to the back of `place`'s queue; one already
  // there keeps its place. False when it was chosen to make room meanwhile.
  bool move_to(Slot& slot, Slot::Place place) {
    std::lock_guard guard(lock_);
    if (!slot.counted || slot.place == place) return slot.counted;
    unlink(slot);
    link(slot, place);
    return true;
  }

  // The connection's request has come whole: it keeps its place while it is
  // answered. False when it was chosen to make room meanwhile (it must end
  // without answering).
  bool delivered(Slot& slot) {
    std::lock_guard guard(lock_);
    unlink(slot);
    return slot.counted;
  }

  // The connection ended, or is being ended (a stream cut for a newer one):
  // its place is free. Called again when it has ended, it changes nothing.
  void closed(Slot& slot) {
    std::lock_guard guard(lock_);
    unlink(slot);
    if (slot.counted) --open_;
    slot.counted = false;
  }

 private:
  // Connections in one place, oldest first, linked through their slots.
  struct Queue {
    Slot* oldest = nullptr;
    Slot* newest = nullptr;
  };

  Queue& queue(Slot::Place place) { return place == Slot::Place::idle ? idle_ : unfinished_; }

  // REQUIRES: lock_ held, `slot` busy. Puts it in `place` as the newest there.
  void link(Slot& slot, Slot::Place place) {
    auto& q = queue(place);
    slot.place = place;
    slot.older = q.newest;
    slot.newer = nullptr;
    (q.newest != nullptr ? q.newest->newer : q.oldest) = &slot;
    q.newest = &slot;
  }

  // REQUIRES: lock_ held. Takes `slot` out of its queue, if any: it is busy.
  void unlink(Slot& slot) {
    if (slot.place == Slot::Place::busy) return;
    auto& q = queue(slot.place);
    (slot.older != nullptr ? slot.older->newer : q.oldest) = slot.newer;
    (slot.newer != nullptr ? slot.newer->older : q.newest) = slot.older;
    slot.older = slot.newer = nullptr;
    slot.place = Slot::Place::busy;
  }

  std::mutex lock_;
  std::size_t open_ = 0;
  Queue idle_;
  Queue unfinished_;
};

// The open event streams, oldest first, so that a new stream at the cap
// takes the place of the oldest. Thread-safe.
class Streams {
 public:
  // Counts `slot` among the streams; at the cap the oldest is cut (it ends
  // on its own strand) and its place goes to this one at once, as does its
  // place among the `connections`: a fresh client that comes before the cut
  // stream has ended is not refused for it.
  void open(const std::shared_ptr<Slot>& slot, std::size_t cap, Connections& connections) {
    std::shared_ptr<Slot> oldest;
    {
      std::lock_guard guard(lock_);
      if (open_.size() >= cap && !open_.empty()) {
        oldest = std::move(open_.front());
        open_.pop_front();
      }
      open_.push_back(slot);
    }
    if (oldest) {
      connections.closed(*oldest);
      cut(oldest);
    }
  }

  // The stream of `slot` ended (or was cut).
  void closed(const Slot& slot) {
    std::lock_guard guard(lock_);
    std::erase_if(open_, [&](const auto& s) { return s.get() == &slot; });
  }

 private:
  std::mutex lock_;
  std::deque<std::shared_ptr<Slot>> open_;
};

struct Shared {
  Shared(std::shared_ptr<const Router> served, const ServerOptions& limits, std::uint16_t bound,
         std::size_t connections_at_once)
      : router(std::move(served)),
        options(limits),
        port(bound),
        max_connections(connections_at_once),
        max_streams(std::clamp<std::size_t>(limits.max_event_streams, 1,
                                            std::max<std::size_t>(1, connections_at_once / 2))),
        budget(limits.body_budget) {}

  const std::shared_ptr<const Router> router;
  const ServerOptions options;
  const std::uint16_t port;
  // The caps in force: options' caps, lowered to the descriptors there are.
  const std::size_t max_connections;
  const std::size_t max_streams;
  Connections connections;
  Streams streams;
  BodyBudget budget;
  // Refused connections still being answered (see ServerOptions::max_refusals).
  std::atomic<std::size_t> refusing = 0;
};

// The text of the 503 answer to a large body that found no room in memory.
constexpr std::string_view busy_text =
    "the server is busy receiving other uploads; try again in a few seconds";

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

// A request that other servers on its road could read another way is refused
// and its connection closed: otherwise bytes of its body could be run as a
// request of their own, or it could reach a server it does not name.
// Transfer-Encoding must be "chunked" alone (over HTTP/1.1); a coding this
// server does not apply is 501, anything else 400. Two Host headers are 400.
// (Content-Length beside Transfer-Encoding, or two different lengths, the
// parser refuses already.)
std::optional<error::ApiError> framing_refused(const http::request_header<>& header) {
  if (header.count(http::field::host) > 1)
    return error::ApiError::bad_request("a request has one Host header, not several");
  auto [first, last] = header.equal_range(http::field::transfer_encoding);
  if (first == last) return std::nullopt;
  auto refused = [](std::string text) { return error::ApiError::bad_request(std::move(text)); };
  if (header.version() < 11) return refused("Transfer-Encoding is not allowed in HTTP/1.0");
  std::vector<std::string_view> codings;
  for (auto field = first; field != last; ++field) {
    std::string_view list = std_view(field->value());
    while (!list.empty()) {
      const auto comma = list.find(',');
      const auto element = trim_blanks(list.substr(0, comma));
      if (!element.empty()) codings.push_back(element);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  auto is_chunked = [](std::string_view coding) {
    return beast::iequals(beast_view(coding), "chunked");
  };
  if (codings.empty() || !is_chunked(codings.back()))
    return refused("Transfer-Encoding must end with chunked");
  codings.pop_back();
  if (codings.empty()) return std::nullopt;
  if (std::ranges::any_of(codings, is_chunked)) return refused("Transfer-Encoding repeats chunked");
  return error::ApiError::status(http::status::not_implemented,
                                 "Transfer-Encoding other than chunked is not supported");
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
  Connection(tcp::socket socket, std::shared_ptr<Shared> shared, std::shared_ptr<Slot> slot)
      : stream_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {
    slot_->stream = &stream_;
  }
  ~Connection() override {
    slot_->stream = nullptr;
    if (slot_->streaming) shared_->streams.closed(*slot_);
    shared_->connections.closed(*slot_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  asio::awaitable<void> run();
  // Answers 403 with other_user_text before anything the client sent is
  // read, then closes: what it still sends meanwhile is dropped unread.
  asio::awaitable<void> refuse();

  // BodySource: the body of the current request.
  asio::awaitable<std::expected<std::string_view, error::ApiError>> read_body(
      std::size_t limit) override;
  asio::awaitable<std::expected<BodyBudget::Lease, Response>> reserve(std::size_t bytes) override;

 private:
  using Parser = http::request_parser<http::string_body>;
  using Clock = std::chrono::steady_clock;

  asio::awaitable<bool> wait_for_request(Clock::time_point deadline, bool first);
  asio::awaitable<Response> answer(Parser& parser);
  asio::awaitable<bool> drain_unread_body(Parser& parser);
  asio::awaitable<bool> write(Response response, bool head, bool keep_alive);

  asio::awaitable<void> write_bare(http::status status);
  asio::awaitable<void> linger(std::size_t most = std::numeric_limits<std::size_t>::max());

  const ServerOptions& options() const { return shared_->options; }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Slot> slot_;
  beast::flat_buffer buffer_;
  unsigned version_ = 11;

  // The current request's body state.
  Parser* parser_ = nullptr;
  bool body_read_ = false;
  bool must_close_ = false;
  std::optional<std::expected<std::string_view, error::ApiError>> body_;
};

asio::awaitable<void> Connection::run() {
  // The first head's time runs from the acceptance: a client that connects
  // and says nothing gets no more than one that trickles a head.
  auto head_deadline = Clock::now() + options().header_timeout;
  for (bool first = true;; first = false) {
    if (!first) {
      if (!co_await wait_for_request(Clock::now() + options().keep_alive_timeout, false)) break;
      head_deadline = Clock::now() + options().header_timeout;
    } else if (!co_await wait_for_request(head_deadline, true)) {
      break;
    }

    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(options().header_limit));
    // The route decides the body limit once the header is known. (Not
    // boost::none: Beast 1.74 compares an empty limit as smaller than any
    // length and refuses every body.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_at(head_deadline);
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

    // A request without a body has come whole with its head; one with a
    // body once the body has been read.
    if (parser.is_done() && !shared_->connections.delivered(*slot_)) break;

    version_ = parser.get().version();
    if (auto refused = framing_refused(parser.get())) {
      // Nothing more is read: the rest of the bytes have no sure meaning.
      if (co_await write(refused->response(), false, false)) co_await linger();
      break;
    }

    parser_ = &parser;
    body_read_ = false;
    must_close_ = false;
    body_.reset();

    Response response = co_await answer(parser);
    const auto& header = parser.get();
    const bool head = header.method() == http::verb::head;

    if (auto* events = std::get_if<EventStreamBody>(&response.body); events != nullptr && !head) {
      // The stream holds the connection until the client goes away, or
      // until a newer stream takes its place.
      slot_->streaming = true;
      shared_->streams.open(slot_, shared_->max_streams, shared_->connections);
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
    // Idle from the moment its answer goes out, not from when this coroutine
    // next runs: the client may read the answer and go on to other
    // connections before then, and the connection that answered first must
    // stay the idlest. (Not with a request already read ahead, which is
    // answered next.)
    if (keep_alive && buffer_.size() == 0) shared_->connections.idle(*slot_);
    const bool written = co_await write(std::move(response), head, keep_alive);
    if (written && must_close_) co_await linger();
    if (!written || !keep_alive) break;
  }
  boost::system::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.close();
}

asio::awaitable<void> Connection::refuse() {
  auto response =
      error::ApiError::status(http::status::forbidden, std::string(other_user_text)).response();
  // A client still sending its request reads the answer whole only if the
  // connection is not reset under it; nothing of it is kept, and an answer
  // to another user's flood stops draining early.
  if (co_await write(std::move(response), false, false)) co_await linger(options().header_limit);
  stream_.close();
}

// Waits up to `deadline` for the next request to begin. Meanwhile the
// connection is idle, or, before its `first` request, unfinished: it may be
// closed to make room for a new one. Once it has begun, the request is
// unfinished until it has come whole. False when the client closed, stayed
// silent or the connection was closed for room.
asio::awaitable<bool> Connection::wait_for_request(Clock::time_point deadline, bool first) {
  auto& connections = shared_->connections;
  if (buffer_.size() > 0) co_return connections.unfinished(*slot_);
  if (!(first ? connections.unfinished(*slot_) : connections.idle(*slot_))) co_return false;
  stream_.expires_at(deadline);
  boost::system::error_code ec;
  slot_->reading = true;
  auto n = co_await stream_.async_read_some(buffer_.prepare(4096), redirect(ec));
  slot_->reading = false;
  const bool kept = connections.unfinished(*slot_);
  if (ec || !kept) co_return false;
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
    BodyPace pace({.grace = options().body_grace,
                   .min_rate = options().body_min_rate,
                   .window = options().body_rate_window,
                   .idle_timeout = options().body_idle_timeout},
                  Clock::now());
    while (!parser.is_done()) {
      stream_.expires_at(pace.deadline(Clock::now()));
      boost::system::error_code ec;
      const auto n = co_await http::async_read_some(stream_, buffer_, parser, redirect(ec));
      pace.received(n, Clock::now());
      if (ec == http::error::body_limit) co_return fail("length limit exceeded");
      if (ec == beast::error::timeout) co_return fail("the body came too slowly");
      if (ec) co_return fail(ec.message());
    }
    if (!shared_->connections.delivered(*slot_))
      co_return fail("the connection was closed to make room for another");
  }
  body_.emplace(std::string_view(parser.get().body()));
  co_return *body_;
}

asio::awaitable<std::expected<BodyBudget::Lease, Response>> Connection::reserve(std::size_t bytes) {
  auto lease = co_await shared_->budget.acquire(bytes, options().body_budget_wait);
  if (lease) co_return std::move(*lease);
  Response busy =
      error::ApiError::status(http::status::service_unavailable, std::string(busy_text)).response();
  busy.headers.set(http::field::retry_after, std::to_string(options().body_budget_retry_after));
  co_return std::unexpected(std::move(busy));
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
// and drop what still comes for a short while (and at most `most` bytes)
// before closing. Closing at once with unread bytes would reset the
// connection, and the client could lose the answer it has not read yet.
asio::awaitable<void> Connection::linger(std::size_t most) {
  boost::system::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.expires_after(std::chrono::seconds(2));
  std::array<char, 16384> sink;
  std::size_t dropped = 0;
  while (!ec && dropped < most) {
    const std::size_t n = co_await stream_.async_read_some(asio::buffer(sink), redirect(ec));
    dropped += n;
  }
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

// Whether the connection on `socket` may be served: its client socket belongs
// to the served user. A lookup that fails refuses it, and says why in the log.
bool may_serve(tcp::socket& socket, const ServerOptions& options) {
  auto owner = options.peer_owner(socket.native_handle());
  if (owner) return *owner == options.served_user;
  // A client gone before it was looked up reads no answer: nothing to say.
  if (owner.error().kind == peer_owner::LookupError::Kind::failed)
    log::logger("quillow_server")
        ->warn("refused a connection whose user could not be found: {}", owner.error().text);
  return false;
}

// A connection just accepted, on its own strand: its owner is looked up here,
// not in the accept loop, so that the lookups of many new connections (each
// hook post comes on one) run on every I/O thread at once. The served user's
// connection takes its place among the connections (or is closed when there
// is none) and is served; any other is refused without a place, or closed at
// once beyond the refusals being answered.
asio::awaitable<void> open_connection(tcp::socket socket, std::shared_ptr<Shared> shared) {
  boost::system::error_code ec;
  auto slot = std::make_shared<Slot>(socket.get_executor());
  const bool served = may_serve(socket, shared->options);
  if (served) {
    if (!shared->connections.admit(shared->max_connections, *slot)) {
      socket.close(ec);
      co_return;
    }
    socket.set_option(tcp::no_delay(true), ec);
  } else {
    slot->counted = false;
    if (shared->refusing.fetch_add(1) >= shared->options.max_refusals) {
      --shared->refusing;
      socket.close(ec);
      co_return;
    }
  }
  Connection connection(std::move(socket), shared, std::move(slot));
  try {
    if (served)
      co_await connection.run();
    else
      co_await connection.refuse();
  } catch (const std::exception& e) {
    log::logger("quillow_server")->error("connection failed: {}", e.what());
  }
  if (!served) --shared->refusing;
}

}  // namespace

bool check_peer_lookup(const ServerOptions& options) {
  const auto fail = [](const std::string& why) {
    log::logger("quillow_server")
        ->error(
            "cannot tell which user a connection comes from ({}): every connection will be "
            "refused",
            why);
    return false;
  };
  asio::io_context io;
  boost::system::error_code ec;
  tcp::acceptor listener(io);
  const tcp::endpoint any_port(asio::ip::address_v4::loopback(), 0);
  if (listener.open(any_port.protocol(), ec) || listener.bind(any_port, ec) ||
      listener.listen(1, ec))
    return fail("a loopback listener to test with: " + ec.message());
  tcp::socket client(io);
  tcp::socket accepted(io);
  if (client.connect(listener.local_endpoint(), ec) || listener.accept(accepted, ec))
    return fail("a connection to test with: " + ec.message());
  const auto owner = options.peer_owner(accepted.native_handle());
  if (!owner) return fail(owner.error().text);
  if (*owner != ::geteuid())
    return fail("a connection of this process was found to be user " + std::to_string(*owner) +
                "'s, not user " + std::to_string(::geteuid()) + "'s");
  return true;
}

unsigned io_threads() {
  return std::max(2u, std::thread::hardware_concurrency() / 2);
}

std::size_t descriptors_wanted(const ServerOptions& options) {
  constexpr auto most = std::numeric_limits<std::size_t>::max();
  if (options.max_connections > most - options.descriptor_reserve) return most;
  return options.max_connections + options.descriptor_reserve;
}

std::size_t connection_cap(const ServerOptions& options, std::optional<std::size_t> descriptors) {
  if (!descriptors) return std::max<std::size_t>(1, options.max_connections);
  const auto reserve = std::min(options.descriptor_reserve, *descriptors / 2);
  return std::clamp<std::size_t>(*descriptors - reserve, 1,
                                 std::max<std::size_t>(1, options.max_connections));
}

std::optional<std::size_t> raise_descriptor_limit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  const auto want = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(limit.rlim_max, want);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

asio::awaitable<void> serve(tcp::acceptor listener, std::shared_ptr<const Router> router,
                            ServerOptions options, std::function<void()> ready) {
  check_peer_lookup(options);
  const auto descriptors = raise_descriptor_limit(descriptors_wanted(options));
  auto shared =
      std::make_shared<Shared>(std::move(router), options, listener.local_endpoint().port(),
                               connection_cap(options, descriptors));
  auto executor = listener.get_executor();
  asio::steady_timer backoff(executor);
  // Ready in every respect: the limits above are in force.
  if (ready) ready();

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
    // Its owner is found before anything it sent is read, and before it
    // takes a place among the connections: another user's connections never
    // make one of the served user's give way.
    auto strand = socket.get_executor();
    asio::co_spawn(strand, open_connection(std::move(socket), shared), asio::detached);
  }
}

}  // namespace quillow_server::api
