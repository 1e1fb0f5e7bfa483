#pragma once

// The errors of request reading: what failed in a body, a query string or
// the parameters of a route, and where.
//
// A member path names the failing value from the outside in: record members
// and query parameters by name, array elements by index from 0, and an
// opaque segment ("?") where a member name could not be read. Its text joins
// the segments with "." and writes indexes as "[i]": files[2].name,
// sessionIds[1], files[0].?, [0]. The empty path is ".".

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/error.hpp"

namespace quillow_server::contract::error {

using MemberPath = json::Path;

// The text of a path, as above.
std::string path_text(const MemberPath& path);

// The error of a body reader.
struct BodyError {
  // Syntax: the body is not well-formed JSON or ends early. Data: well-formed
  // JSON that does not fit the record. The HTTP layer words them apart.
  enum class Kind { syntax, data };

  MemberPath path;
  std::string message;   // the innermost error's own text
  std::size_t line = 0;  // 0: no position
  std::size_t column = 0;
  Kind kind = Kind::data;

  // The path text, ": " and the message, then " at line L column C" when
  // the line is not 0. The path and its ": " are left out when the path is
  // empty or made of opaque segments only.
  std::string text() const;

  friend bool operator==(const BodyError&, const BodyError&) = default;
};

// The error of a query reader. Never has a position.
struct QueryError {
  MemberPath path;
  std::string message;

  // The path text, ": " and the message, with BodyError's omission rule.
  std::string text() const;

  friend bool operator==(const QueryError&, const QueryError&) = default;
};

// The error of a path reader: a message, or a parameter whose value was
// refused (made only when a UUID parameter fails), whose parts the HTTP
// layer words itself.
struct PathError {
  struct ParameterValue {
    std::string name;
    std::string value;    // as received
    std::string message;  // "UUID parsing failed: ..."

    friend bool operator==(const ParameterValue&, const ParameterValue&) = default;
  };

  std::variant<std::string, ParameterValue> error;

  // The message text of either kind.
  const std::string& message() const;
  // The same (the HTTP layer words a parameter-value error with its name and value).
  std::string text() const { return message(); }

  friend bool operator==(const PathError&, const PathError&) = default;
};

// ---- Conversion from the JSON readers' error (used by the generated readers).

BodyError body_error(json::Error e);
QueryError query_error(json::Error e);
// A failure of the UUID member named by a one-segment path in `uuid_members`
// becomes a parameter-value error carrying the parameter's received value;
// everything else a message error.
PathError path_error(json::Error e,
                     std::span<const std::pair<std::string_view, std::string_view>> params,
                     std::span<const std::string_view> uuid_members);

}  // namespace quillow_server::contract::error
