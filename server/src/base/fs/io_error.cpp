/*
 * Builds the file layer's IoError values and their texts. from_errno pairs the system's
 * description with the errno number and sorts the errno into the kinds callers test. at_path and
 * naming append a quoted path, once, so every error that reaches a log names its file.
 */
#include "fs/io_error.hpp"

#include <errno.h>
#include <string.h>

#include <string>

namespace quillow_server::fs {

IoError IoError::from_errno(int code, std::string_view suffix) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // Copied at once, since the text may live in `buffer`, which goes out of scope when this
  // function returns.
  std::string message = text;
  message += " (os error ";
  message += std::to_string(code);
  message += ')';
  message += suffix;
  IoErrorKind kind = IoErrorKind::other;
  if (code == ENOENT) kind = IoErrorKind::not_found;
  // EPERM and EACCES both count as permission_denied; every errno other than these and ENOENT
  // stays `other`.
  if (code == EACCES || code == EPERM) kind = IoErrorKind::permission_denied;
  return IoError{kind, code, std::move(message)};
}

IoError IoError::invalid_data(std::string message) {
  return IoError{IoErrorKind::invalid_data, 0, std::move(message)};
}

IoError IoError::counter_exhausted() {
  return IoError{IoErrorKind::other, EOVERFLOW,
                 "the version counter is at its largest value and cannot count another change"};
}

std::error_code IoError::error_code() const {
  if (code != 0) return {code, std::generic_category()};
  if (kind == IoErrorKind::invalid_data)
    return std::make_error_code(std::errc::illegal_byte_sequence);
  return std::make_error_code(std::errc::io_error);
}

std::string at_path(std::string_view path) {
  std::string out = " at path \"";
  for (char c : path) {
    // Only quotes and backslashes are escaped, so a path holding `"` cannot end the quoted text
    // early.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

IoError naming(IoError error, const std::filesystem::path& path) {
  // Looking for the prefix keeps a second call on an already named error from appending the path
  // twice.
  if (error.message.find(" at path \"") == std::string::npos)
    error.message += at_path(path.native());
  return error;
}

}  // namespace quillow_server::fs
