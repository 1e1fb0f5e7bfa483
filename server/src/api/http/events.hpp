#pragma once

// GET /api/events: the change broadcast as a stream of server-sent events.
//
// The stream starts at the broadcast's current end (nothing sent before is
// delivered), writes one event per message, takes the next message only once
// the previous write has completed (a slow reader falls behind and is told so
// by one "changed" event instead of buffering without bound), writes the
// keep-alive ":\n\n" after 15 s without a write, and ends when the client
// closes the connection, or when the server closes it to admit a newer
// stream (api::ServerOptions::max_event_streams), dropping its receiver. It
// never uses the blocking pool.
//
// The stream answers only a request that asks for it: a stream never ends,
// and a browser allows a page six connections to one server, so an image or
// a style sheet address pointing here (from a diagram in a transcript, say)
// would otherwise hold one of the page's connections for as long as the
// page lives. EventSource always asks (Accept: text/event-stream); anything
// else is refused at once:
//
//   406 {"error":"Expected request with `Accept: text/event-stream`"}

#include "runtime/asio.hpp"

#include <chrono>
#include <string>

#include <boost/beast/core/tcp_stream.hpp>

#include "changes/changes.hpp"
#include "http/request.hpp"

namespace quillow_server::api::events {

inline constexpr std::chrono::seconds keep_alive_interval{15};

// The handler: 406 unless an Accept header of `request` names
// "text/event-stream" (without regard to case, with any parameters, but not
// with a quality of 0); else 200, "text/event-stream", "no-cache", the stream
// as body.
Result events(const Request& request, const changes::Changes& changes);

// The wire text of a received item: "event: {name}\n", one "data: {line}\n"
// per line of the data, then "\n". A lag report becomes the broadcast's own
// event name with "{}".
std::string event_of(const changes::Changes& changes, const changes::Received& item);

// Writes the stream's chunks on `stream` (whose response header, with chunked
// framing, is already written) from `receiver` until the client closes, the
// socket is shut down or a write fails, then returns; the connection is then closed. Runs on the
// connection's strand. The receiver is dropped when the client is gone: at
// once while a message is being handed over, else with the broadcast's next
// message.
asio::awaitable<void> stream(boost::beast::tcp_stream& stream, const changes::Changes& changes,
                             changes::Receiver receiver,
                             std::chrono::steady_clock::duration keep_alive);

}  // namespace quillow_server::api::events
