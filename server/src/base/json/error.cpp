#include "json/error.hpp"

#include <string>

namespace quillow_server::json {

std::string path_text(const Path& path) {
  if (path.empty()) return ".";
  std::string out;
  bool first = true;
  for (const auto& seg : path) {
    switch (seg.kind) {
      case PathSegment::Kind::index:
        out += '[';
        out += std::to_string(seg.index);
        out += ']';
        break;
      case PathSegment::Kind::member:
      case PathSegment::Kind::variant:
        if (!first) out += '.';
        out += seg.name;
        break;
      case PathSegment::Kind::opaque:
        if (!first) out += '.';
        out += '?';
        break;
    }
    first = false;
  }
  return out;
}

bool path_is_silent(const Path& path) {
  for (const auto& seg : path) {
    if (seg.kind != PathSegment::Kind::opaque) return false;
  }
  return true;
}

std::string Error::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

std::string Error::text_with_path() const {
  if (path_is_silent(path)) return text();
  return path_text(path) + ": " + text();
}

Error& Error::within(PathSegment segment) {
  Path outer;
  outer.reserve(path.size() + 1);
  outer.push_back(std::move(segment));
  for (auto& inner : path)
    outer.push_back(std::move(inner));
  path = std::move(outer);
  return *this;
}

}  // namespace quillow_server::json
