/*
 * Builds the text of request-reading errors and turns the JSON readers' error into the body, query
 * and path error types. Body and query texts share with_path, which puts the member path in front
 * unless the path is silent.
 */
#include "contract/request_error.hpp"

#include <algorithm>

namespace quillow_server::contract::error {
namespace {

std::string with_path(const MemberPath& path, const std::string& message) {
  // A silent path, one that is empty or made of opaque segments only, gives the bare message.
  if (json::path_is_silent(path)) return message;
  return json::path_text(path) + ": " + message;
}

}  // namespace

std::string path_text(const MemberPath& path) {
  return json::path_text(path);
}

std::string BodyError::text() const {
  std::string out = with_path(path, message);
  if (line != 0) {
    out += " at line " + std::to_string(line) + " column " + std::to_string(column);
  }
  return out;
}

std::string QueryError::text() const {
  return with_path(path, message);
}

const std::string& PathError::message() const {
  if (const auto* text = std::get_if<std::string>(&error)) return *text;
  return std::get<ParameterValue>(error).message;
}

BodyError body_error(json::Error e) {
  BodyError out;
  out.path = std::move(e.path);
  out.message = std::move(e.message);
  if (e.position) {
    out.line = e.position->line;
    out.column = e.position->column;
  }
  // Every kind other than syntax counts as data.
  out.kind = e.kind == json::ErrorKind::syntax ? BodyError::Kind::syntax : BodyError::Kind::data;
  return out;
}

QueryError query_error(json::Error e) {
  return QueryError{std::move(e.path), std::move(e.message)};
}

PathError path_error(json::Error e,
                     std::span<const std::pair<std::string_view, std::string_view>> params,
                     std::span<const std::string_view> uuid_members) {
  // Only a failure on a top-level member can name a route parameter; deeper paths and index paths
  // fall through to a plain message.
  if (e.path.size() == 1 && e.path[0].kind == json::PathSegment::Kind::member) {
    const std::string& name = e.path[0].name;
    const bool is_uuid =
        std::find(uuid_members.begin(), uuid_members.end(), name) != uuid_members.end();
    if (is_uuid) {
      // A repeated parameter fails before its value is read, so the value
      // that failed is the first one of that name.
      for (const auto& [param, value] : params) {
        if (param == name) {
          return PathError{
              PathError::ParameterValue{name, std::string(value), std::move(e.message)}};
        }
      }
    }
  }
  return PathError{std::move(e.message)};
}

}  // namespace quillow_server::contract::error
