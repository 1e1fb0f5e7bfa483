#pragma once

// POST /api/comments, PATCH and DELETE /api/comments/{id}.

#include "routes/routes.hpp"

namespace quillow_server::api::routes {

// POST stores the files (in order; the first failure ends the request, files
// stored before it stay), then the comment; announces "changed"; 201. Large
// bodies wait for their share of the server's body budget before they are
// read (http/body_budget.hpp); one that waits too long is answered 503 with
// Retry-After.
asio::awaitable<Result> add_comment(state::AppHandle app, Request& request);
// PATCH changes the body and/or the resolved mark; announces "changed"; 200.
// DELETE removes the comment and its sent record, records "comment.deleted"
// and announces "changed"; 204. A failure after the comment was removed
// still announces, so that open pages drop it; the answer is the failure.
extern const Route change_comment, delete_comment;

}  // namespace quillow_server::api::routes
