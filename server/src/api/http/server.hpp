#pragma once

// The HTTP/1.1 server: accepts connections on a listener and serves each with
// the router.
//
// Only the user who runs the server is served: the owner of each accepted
// connection's client socket is looked up before anything it sent is read,
// and a connection of any other user (or one whose owner cannot be found) is
// answered 403 and closed.
//
// Per connection: the header is read first (at most 64 KiB), then its framing
// is checked (a Transfer-Encoding other than "chunked" alone, or two Host
// headers, are refused and the connection closed), then the host check, then
// routing; the body is read only when the handler asks for it, within the
// route's limit (Content-Length already over it: 400 at once). A body nobody
// read is drained up to the default limit, else the connection is closed after
// the answer. How long a client may take over each part, how many connections
// stay open and how much memory large bodies may hold are the ServerOptions
// below. The accept loop never ends on an error (it waits about 1 s after
// running out of file descriptors).

#include "runtime/asio.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "http/router.hpp"
#include "peer_owner/peer_owner.hpp"

namespace quillow_server::api {

// Every limit the server keeps on its clients, in one place. The defaults are
// the product's; tests make them small. Each client is a local program, but
// any local program may be careless or hostile, and one of them must not be
// able to lock the others (the pages, Claude Code's hooks) out.
struct ServerOptions {
  using Duration = std::chrono::steady_clock::duration;
  using PeerOwner = std::function<std::expected<uid_t, peer_owner::LookupError>(int socket)>;

  // The one user served. The port on 127.0.0.1 is open to every process of
  // the machine, of every user (a shared host, where Claude Code runs over
  // SSH), while the data folder and Claude Code's settings are the user's
  // alone: a connection whose client socket belongs to another user, or
  // whose owner cannot be found, is answered 403 before anything it sent is
  // read. The user who runs the process unless a test names another.
  uid_t served_user = ::geteuid();
  // Finds the owner of an accepted connection's client socket: the kernel's
  // socket diagnostics, unless a test puts another lookup in its place.
  PeerOwner peer_owner = peer_owner::owner_of_peer;
  // At most this many refused connections are still being answered at once
  // (each for a moment: its answer is written, then what it still sends is
  // dropped for at most a couple of seconds so it reads the answer whole);
  // beyond them a refused connection is closed at once, so another user's
  // flood holds a few descriptors, not the served user's.
  std::size_t max_refusals = 64;

  // A request's head (request line and header fields) must have arrived
  // whole within this time: from the connection's acceptance for its first
  // request, from the first byte for the later ones. Browsers, curl and
  // Claude Code send a head in one write; the time is for a loaded machine.
  // A head that trickles in gets no more, however it trickles.
  Duration header_timeout = std::chrono::seconds(10);
  // A body must not pause longer than this between two reads...
  Duration body_idle_timeout = std::chrono::seconds(60);
  // ...and once `body_grace` has passed (the whole of it, even when the rate
  // window below is shorter) it must keep coming at `body_min_rate` bytes a
  // second at least, else the connection is closed:
  // a body trickled a byte at a time would otherwise keep its connection (and
  // its share of the body budget) for ever. Over the loopback a body comes at
  // hundreds of megabytes a second; the rate is far below any link a person
  // sends files over (even a tunnel over a poor connection), and still lets a
  // 321 MiB comment take about three hours.
  Duration body_grace = std::chrono::seconds(10);
  std::size_t body_min_rate = 32 * 1024;
  // The rate is judged over the recent past, not the whole body: what came
  // ahead of the rate earns at most this much time. Counted over the whole
  // body, 250 MB sent fast would earn hours in which a byte a minute kept the
  // connection (and its lease of the budget); now a body that stalls is
  // closed within this time, however much came before.
  Duration body_rate_window = std::chrono::seconds(30);
  // An idle connection between two requests is closed after this. Browsers
  // keep theirs for a few minutes at most and open a new one when needed.
  Duration keep_alive_timeout = std::chrono::seconds(120);
  // The event stream's keep-alive after this much silence.
  Duration event_keep_alive = std::chrono::seconds(15);
  // At most this many connections are open at once. At the cap, a new
  // connection is admitted by closing the idle one (waiting for its next
  // request) that was active least recently; when none is idle, the one whose
  // request (head or body) has been unfinished longest; when every connection
  // is being answered, the new one is closed at once.
  std::size_t max_connections = 1024;
  // Each connection takes a file descriptor, from the same limit as the
  // store files, attachments, transcripts and watchers. The server raises
  // the process's soft limit (up to its hard limit) to make room for the
  // connections and this many descriptors besides, and where the limit stays
  // lower it serves fewer connections at once, so that the cap's eviction,
  // not a failing accept, is what meets a flood of connections. (A desktop
  // session's soft limit is often 1,024: with as many connections the
  // accepts failed, and no fresh client was answered while idle connections
  // held every descriptor.)
  std::size_t descriptor_reserve = 256;
  // At most this many event streams (GET /api/events) are open at once, and
  // never more than half the connections: a stream holds its connection for
  // as long as its page stays open and is never idle, so without a cap of
  // their own streams could take every place. At the cap the oldest stream
  // is closed to admit the new one: the page behind a closed stream connects
  // again by itself (and refetches), while one refused would never retry;
  // and a fresh page is always served. Each browser holds at most a few
  // streams per origin.
  std::size_t max_event_streams = 256;
  // Browsers send every cookie of 127.0.0.1, whatever the port, so other local
  // tools' cookies come along; 8 KiB (Beast's default) was too little.
  std::size_t header_limit = 64 * 1024;
  // Out of file descriptors: wait this long before accepting again, so the
  // open connections can finish.
  Duration accept_backoff = std::chrono::seconds(1);
  // Large request bodies (comments with attachments, up to 321 MiB each) held
  // in memory at once: a few at a time, never the machine's memory.
  std::size_t body_budget = std::size_t{512} << 20;
  // A request waits at most this long for its share of the budget (first come,
  // first served); then it is answered 503 with Retry-After. Uploads on the
  // loopback finish in seconds; a longer wait means one is stalled.
  Duration body_budget_wait = std::chrono::seconds(10);
  // The Retry-After of that 503, in seconds: about one upload's time.
  unsigned body_budget_retry_after = 5;
};

// How many threads to run the io_context that serves on: half the cores, at
// least two. The I/O threads only read requests and write answers; the work
// of a request runs on the pools (http/pool.hpp), the sessions payload on one
// thread per core. With an I/O thread per core as well, idle ones were woken
// for each completion and competed with the payload builds for the cores:
// the large sessions list served a sixth fewer answers a second, and its
// slowest answers took a fifth longer.
unsigned io_threads();

// The file descriptors a server with `options` asks for: its connections and
// the reserve besides. A sum too large for a size_t is the largest size_t
// (with no limit on connections, as many descriptors as the system allows),
// never a small number after wrapping.
std::size_t descriptors_wanted(const ServerOptions& options);

// The connections a server with `options` serves at once when the process
// may open `descriptors` files: at most `max_connections`, and short of
// `descriptors` by `descriptor_reserve` (at most half of them); at least one.
// None (no limit) leaves `max_connections`.
std::size_t connection_cap(const ServerOptions& options, std::optional<std::size_t> descriptors);

// Raises the process's soft limit on open files to `wanted`, or to the hard
// limit when that is lower; never lowers it. The soft limit in force after,
// none when there is no limit. A setting of the whole process: every thread
// and child process shares it (so it is raised only as far as needed, and
// children such as the web view's processes keep an ordinary limit).
std::optional<std::size_t> raise_descriptor_limit(std::size_t wanted);

// The text of the 403 that a connection of another user gets.
inline constexpr std::string_view other_user_text = "this server serves only the user who runs it";

// Whether `options.peer_owner` can tell who is at the other end of a loopback
// connection: one connection of this process to itself, on a listener of its
// own, must be found to be this process's user. On failure, the error level
// of the log says so (every connection would be refused) and the result is
// false. Blocks on the loopback connection only.
bool check_peer_lookup(const ServerOptions& options);

// Serves `router` on `listener` until the listener's io_context stops; does
// not return before. First checks the owner lookup (check_peer_lookup),
// raises the descriptor limit for the connections (raise_descriptor_limit to
// descriptors_wanted) and fixes how many of them are served at once
// (connection_cap); then calls `ready`, when given, and only then accepts
// the first connection. Spawn it on the listener's executor (co_spawn). The
// io_context may run on any number of threads: each connection keeps to its
// own strand.
asio::awaitable<void> serve(asio::ip::tcp::acceptor listener, std::shared_ptr<const Router> router,
                            ServerOptions options = {}, std::function<void()> ready = {});

}  // namespace quillow_server::api
