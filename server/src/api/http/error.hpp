#pragma once

// The error of every handler and its answer.
//
//   NotFound          404  {"error":"Not Found"}
//   Internal(text)    500  {"error":text}   logged once, level error, target
//                                           quillow_server::api::error
//   Status(code,text) code {"error":text}
//
// The body is always the compact JSON object with the one member "error" and
// Content-Type "application/json; charset=utf-8" (Response::json). Only Internal is logged, when
// its response is made; the log message is the text alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "claude_desktop/json_file.hpp"
#include "contract/request_error.hpp"
#include "http/response.hpp"
#include "json/error.hpp"
#include "json_store/io_error.hpp"
#include "json_store/store_error.hpp"

namespace quillow_server::api::error {

class ApiError {
 public:
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct Internal {
    std::string text;
    friend bool operator==(const Internal&, const Internal&) = default;
  };
  struct Status {
    http::status code;
    std::string text;
    friend bool operator==(const Status&, const Status&) = default;
  };

  ApiError(NotFound v) : error_(std::move(v)) {}
  ApiError(Internal v) : error_(std::move(v)) {}
  ApiError(Status v) : error_(std::move(v)) {}

  static ApiError not_found() { return NotFound{}; }
  static ApiError internal(std::string text) { return Internal{std::move(text)}; }
  static ApiError status(http::status code, std::string text) {
    return Status{code, std::move(text)};
  }
  static ApiError bad_request(std::string text) {
    return Status{http::status::bad_request, std::move(text)};
  }

  // A JSON reading or writing error: Internal with its text.
  static ApiError from_json_error(const json::Error& e);
  // An I/O error: Internal with its text.
  static ApiError from_io_error(const std::error_code& e);
  // A store's or file's I/O error: Internal with its text; a write refused
  // because the file would be too large to read back (kind `too_large`): 400
  // with its text.
  static ApiError from_io_error(const json_store::IoError& e);
  // A store operation's error: a refusal is 400 with its text, a missing
  // record 404, a disk failure Internal with its text.
  static ApiError from_store_error(const json_store::StoreError& e);
  // A blocking job that ended by an exception: Internal with the job's text
  // ("blocking task failed: {what}").
  static ApiError from_join_error(std::string_view what);
  // A Claude Desktop read: the I/O form gives its text, the format form
  // "Claude Desktop's format changed? {text}".
  static ApiError from_read_error(const claude_desktop::json_file::ReadError& e);
  // A refused query string: 400 "Failed to deserialize query string: {text}".
  // A parameter name longer than 64 bytes is shortened (to at most 64 bytes
  // and "…") wherever the text names it.
  static ApiError from_query_rejection(const contract::error::QueryError& e);

  http::status code() const;
  // The "error" text of the answer ("Not Found" for NotFound).
  std::string_view text() const;

  bool is_not_found() const { return std::holds_alternative<NotFound>(error_); }
  bool is_internal() const { return std::holds_alternative<Internal>(error_); }

  // The answer: the status and {"error":text}. Logs an Internal error (one
  // record at level error under quillow_server::api::error). Call it once per
  // answer.
  Response response() const;

  const std::variant<NotFound, Internal, Status>& variant() const { return error_; }
  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  std::variant<NotFound, Internal, Status> error_;
};

// The exact texts of the host and origin checks.
inline constexpr std::string_view host_refused_text =
    "requests must be addressed to 127.0.0.1 or localhost";

}  // namespace quillow_server::api::error
