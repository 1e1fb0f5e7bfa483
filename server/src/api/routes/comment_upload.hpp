#pragma once

// Reading the body of POST /api/comments without copying its attachments.
//
// The body may carry hundreds of megabytes of Base64. The generated reader
// would copy every file's data text out of the body; here each data text
// that stands in the body unescaped is cut out first, the record is read from
// what remains (answering exactly what the whole body would answer), and the
// Base64 of those files stays a view into the body for the attachment store
// to decode a slice at a time.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "contract/records.hpp"
#include "contract/request_error.hpp"

namespace quillow_server::api::routes {

struct Upload {
  // The record as read. A file whose Base64 was cut out holds only the start
  // of its data text, up to and including ";base64,".
  contract::NewComment comment;
  // For each file, in order: its Base64 text (what followed ";base64,") as a
  // view into the body, or none when the file's data is whole in `comment`.
  std::vector<std::optional<std::string_view>> base64;
};

// Reads the body as contract::from_body<NewComment> does, with the same
// errors; the views point into `body`, which must outlive the result.
std::expected<Upload, contract::error::BodyError> read_upload(std::string_view body);

}  // namespace quillow_server::api::routes
