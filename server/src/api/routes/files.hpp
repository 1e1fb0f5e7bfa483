#pragma once

// GET /api/files/{id}/{name}: the bytes of one file attached to a comment,
// streamed from the attachment store, typed by its content (never its name).
//
// The answer is served from this server's own origin, so a file that a
// browser would run (HTML, XHTML, SVG, XML, JavaScript) is sent as
// "application/octet-stream", and every answer forbids type sniffing and runs
// in a sandbox: an attachment can never act with the page's rights.

#include "runtime/asio.hpp"

#include <expected>
#include <string>
#include <string_view>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

inline constexpr std::string_view cache_control = "public, max-age=31536000, immutable";

// The media type the content's leading bytes show ("application/octet-stream"
// when nothing is recognised, for an empty file, or for a type a browser would
// run). Pure apart from the detector's database, loaded once per thread.
std::string media_type_of(std::string_view leading_bytes);

// Whether a browser would run or render a document of this type with script.
bool is_active_type(std::string_view media_type);

// 200 with the file streamed from disk; 404 when the store has no regular
// file there or it cannot be opened (whatever the reason, a link included);
// 500 when reading its first bytes fails once opened. Blocks on the open and
// the first bytes' read.
std::expected<Response, error::ApiError> file_blocking(const state::App& app,
                                                       const contract::FileRef& ref);

// The handler: the path only (a query is ignored).
asio::awaitable<Result> file(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
