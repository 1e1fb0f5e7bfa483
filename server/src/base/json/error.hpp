#pragma once

// The error of reading JSON: its text, where in the input it was noticed, and
// which member of the input failed.
//
// Errors met while reading JSON text carry the reader's position; errors met
// while reading a value already in memory carry none (a caller that knows a
// better place, such as the store that read the value from a file, may set
// one). The message is the bare text ("missing field `id`"); `text()` adds the
// position the way every reader of this system shows it.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillow_server::json {

// A place in JSON text. `line` counts from 1; `column` counts bytes from 1 and
// names the last byte the reader took or looked at on that line (0 right after
// a line break was taken).
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// One step of the way from the top of the input to the value that failed.
struct PathSegment {
  enum class Kind {
    member,   // a member name of an object (record member, map key)
    index,    // a position in an array, from 0
    variant,  // the word of an enumeration value or union variant being read
    opaque,   // inside an object, where the member name was not (fully) read
  };

  Kind kind = Kind::opaque;
  std::string name;       // member and variant
  std::size_t index = 0;  // index

  static PathSegment member(std::string name) { return {Kind::member, std::move(name), 0}; }
  static PathSegment at(std::size_t i) { return {Kind::index, {}, i}; }
  static PathSegment variant(std::string word) { return {Kind::variant, std::move(word), 0}; }
  static PathSegment opaque() { return {Kind::opaque, {}, 0}; }

  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// Segments from the outside in.
using Path = std::vector<PathSegment>;

// The path as text: members and variants by their text, opaque as "?", each
// preceded by "." unless first; an index as "[i]" without a dot. So
// `files[2].name`, `sessionIds[1]`, `[0]`, `files[0].?`. The empty path is ".".
std::string path_text(const Path& path);

// True when the path says nothing a reader could use: empty, or opaque
// segments only (the error text then leaves the path out).
bool path_is_silent(const Path& path);

// Syntax: the input is not well-formed JSON or ends early. Data: well-formed
// JSON that does not fit what was asked for (a wrong type, a missing,
// undeclared or repeated member, a value its type refuses, a wrong length).
enum class ErrorKind { syntax, data };

struct Error {
  std::string message;
  std::optional<Position> position;
  ErrorKind kind = ErrorKind::data;
  // The failing member's path, outermost first. Filled by the record readers
  // (record.hpp); the plain reader leaves it empty.
  Path path;

  // The message followed by " at line L column C" when positioned.
  std::string text() const;

  // The path text, ": " and `text()`; the path part is left out when
  // `path_is_silent(path)`. This is the form request-body errors are shown in.
  std::string text_with_path() const;

  // Prepends a segment (used while the error travels outwards through the
  // readers of enclosing values). Returns *this.
  Error& within(PathSegment segment);

  friend bool operator==(const Error&, const Error&) = default;
};

// Convenience makers.
inline Error syntax_error(std::string message, Position at) {
  return Error{std::move(message), at, ErrorKind::syntax, {}};
}
inline Error data_error(std::string message, std::optional<Position> at = std::nullopt) {
  return Error{std::move(message), at, ErrorKind::data, {}};
}

}  // namespace quillow_server::json
