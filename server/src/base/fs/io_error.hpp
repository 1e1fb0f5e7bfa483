#pragma once

// The one error of file work: what went wrong, as a kind callers can test,
// and a text for people.
//
// Callers test only a few kinds: `not_found` (a missing store file is not an
// error for a store's open), `invalid_data` (a file that does not read as what
// it should hold), `unexpected_eof` (a board file whose text ends too early),
// `changed_meanwhile` (a replacement abandoned because the file changed,
// see write_atomically) and `too_large` (a write refused because the file
// would be larger than its reader takes). Every other failure of the operating system is
// `other`, with its errno kept in `code`.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quillow_server::fs {

enum class IoErrorKind {
  not_found,
  permission_denied,
  invalid_data,
  unexpected_eof,
  changed_meanwhile,
  too_large,
  other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  // The errno the system reported, or the errno that best names a failure
  // found by this layer itself ("not a regular file", "larger than ..."); 0
  // when the error is about content or a caller's decision.
  int code = 0;
  // The whole text shown to people: "Permission denied (os error 13) at path
  // \"/data/.tmp-quillow-Ab12Cd\"", "/data/seen.json: missing field `sessions` at line 3
  // column 1", ...
  std::string message;

  // The error the system reported through `code`: its text is the system's
  // description followed by " (os error N)", then `suffix`.
  static IoError from_errno(int code, std::string_view suffix = {});
  // An error of the kind "invalid data" with the given text.
  static IoError invalid_data(std::string message);
  // A version counter that is at the largest 64-bit value and cannot count
  // another change (kind `other`, errno EOVERFLOW).
  static IoError counter_exhausted();

  // The error as a portable error code: `code` in the generic category; text
  // that is not UTF-8 is std::errc::illegal_byte_sequence; any other error
  // without an errno is std::errc::io_error.
  std::error_code error_code() const;

  friend bool operator==(const IoError&, const IoError&) = default;
};

// ` at path "<path>"`, the path quoted with `"` and `\` escaped: the suffix
// that names the file an error is about.
std::string at_path(std::string_view path);

// `error` with at_path(`path`) appended, unless its text already names a
// path: so every file error that reaches a log names its file.
IoError naming(IoError error, const std::filesystem::path& path);

}  // namespace quillow_server::fs
