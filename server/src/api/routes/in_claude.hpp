#pragma once

// PUT /api/sessions/{id}/messages/{messageId}/show and .../pin: bring one
// message of a session into view in Claude Desktop, or pin it there as a
// chapter. The message id the page knows (a transcript uuid) is turned into
// the ids Claude Desktop's page marks the message with by reading the
// session's transcript. Writes and announces nothing.

#include "runtime/asio.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_state/state.hpp"
#include "contract/records.hpp"
#include "http/error.hpp"
#include "http/request.hpp"

namespace quillow_server::api::routes {

// The Claude Desktop ids of the message whose first transcript line has the
// uuid `message_id`, read forwards: a user line gives its own uuid; an
// assistant line gives the model's message ids ("message"."id") of its turn,
// each once in the order met, up to the next human prompt or the next prompt
// id. Side chains and lines that do not read are passed over. Empty when the
// uuid is not found or the turn has no message id. Blocks on the file.
std::expected<std::vector<std::string>, std::error_code> reply_ids(
    const std::filesystem::path& transcript, std::string_view message_id);

// The session's transcript, then reply_ids: 404 when any link is missing or
// no id comes out; 500 when a file cannot be read.
std::expected<std::vector<std::string>, error::ApiError> desktop_ids(const state::App& app,
                                                                     std::string_view session,
                                                                     std::string_view message_id);

asio::awaitable<Result> show(state::AppHandle app, Request& request);
asio::awaitable<Result> pin(state::AppHandle app, Request& request);

}  // namespace quillow_server::api::routes
