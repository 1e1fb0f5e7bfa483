/*
 * Builds the routing table and dispatches requests against it. add splits each pattern into
 * segments, rejects malformed captures and shape duplicates, and groups the handlers of one
 * pattern into one Route. find splits the raw path the same way and lets match pick the most
 * literal route of equal length. It then chooses the method, with HEAD taken as GET, or collects
 * the Allow list, and percent-decodes captures only once a handler is chosen.
 */
#include "http/router.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace quillow_server::api {

namespace {

// "/a/{b}/c" -> "a", "{b}", "c". The empty path "/" is one empty segment.
std::vector<std::string_view> split_path(std::string_view path) {
  // The first character is dropped unchecked, so callers must ensure the leading slash. "/a/"
  // gives "a" and "", so a trailing slash adds an empty segment.
  std::vector<std::string_view> out;
  path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Size above 2 rules out "{}", which add then refuses as malformed.
bool is_capture(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// "%" and two hexadecimal digits become that byte; any other "%" stays.
std::string percent_decode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The check needs both digits present, so a "%4" at the end stays literal. For "%41", i
    // advances past both digits after one byte is emitted.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = text::hex::value(raw[i + 1]);
      int lo = text::hex::value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

}  // namespace

Router& Router::add(std::string_view pattern, http::verb method, Handler handler,
                    std::optional<std::size_t> body_limit) {
  if (!pattern.starts_with('/'))
    throw std::logic_error("route path must start with \"/\": " + std::string(pattern));
  if (method == http::verb::head)
    throw std::logic_error("HEAD is answered by the GET handler: " + std::string(pattern));
  std::vector<std::string> segments;
  for (auto segment : split_path(pattern)) {
    // A brace anywhere except wrapping a whole segment throws, for example "a{b}" or "{}".
    if (segment.find_first_of("{}") != std::string_view::npos && !is_capture(segment))
      throw std::logic_error("malformed capture in route path: " + std::string(pattern));
    segments.emplace_back(segment);
  }

  // An identical pattern reuses its Route, so its methods accumulate. Any other pattern with the
  // same literals at the same places throws, for example "/x/{b}" after "/x/{a}".
  Route* route = nullptr;
  for (auto& r : routes_) {
    if (r.pattern == pattern) route = &r;
    // Two patterns that differ only in capture names would match the same paths.
    else if (r.segments.size() == segments.size()) {
      bool same = true;
      for (std::size_t i = 0; i < segments.size() && same; ++i)
        same = is_capture(segments[i]) ? is_capture(r.segments[i]) : segments[i] == r.segments[i];
      if (same) throw std::logic_error("route path given twice: " + std::string(pattern));
    }
  }
  if (route == nullptr) {
    routes_.push_back(Route{std::string(pattern), std::move(segments), {}});
    // The pointer is taken from back() after the push, so a reallocation cannot leave it dangling.
    route = &routes_.back();
  }
  for (const auto& m : route->methods)
    if (m.verb == method)
      throw std::logic_error("route method given twice: " + std::string(pattern));
  route->methods.push_back(
      Method{method, std::move(handler), body_limit.value_or(default_body_limit)});
  return *this;
}

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

// Among the routes that match, the one whose first literal-versus-capture
// difference is a literal: "/api/layouts/default" wins over "/api/layouts/{id}".
const Router::Route* Router::match(const std::vector<std::string_view>& segments) const {
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const auto& pattern = route.segments[i];
      // A capture takes any non-empty segment, so "/api/boards/" never fills "/api/boards/{id}".
      matches = is_capture(pattern) ? !segments[i].empty() : pattern == segments[i];
    }
    if (!matches) continue;
    if (best == nullptr) {
      best = &route;
      continue;
    }
    // Compares with the current best at the first place where one has a capture and the other a
    // literal, and the literal side wins. For "/a/b/c", "/a/b/{c}" beats "/a/{x}/c".
    for (std::size_t i = 0; i < segments.size(); ++i) {
      bool mine = is_capture(route.segments[i]);
      bool theirs = is_capture(best->segments[i]);
      if (mine == theirs) continue;
      if (!mine) best = &route;
      break;
    }
  }
  return best;
}

std::optional<Router::Found> Router::find(std::string_view raw_path, http::verb method) const {
  // Guards split_path, which strips the first character without looking.
  if (!raw_path.starts_with('/')) return std::nullopt;
  const auto segments = split_path(raw_path);
  const Route* route = match(segments);
  if (route == nullptr) return std::nullopt;

  Found found;
  // Allow lists every method of the route, with HEAD after GET, for example "GET,HEAD,PUT".
  const auto wanted = method == http::verb::head ? http::verb::get : method;
  const Method* chosen = nullptr;
  for (const auto& m : route->methods) {
    if (m.verb == wanted) chosen = &m;
    if (!found.allow.empty()) found.allow += ',';
    const auto name = http::to_string(m.verb);
    found.allow.append(name.data(), name.size());
    if (m.verb == http::verb::get) found.allow += ",HEAD";
  }
  // A Found with a null handler tells the caller to answer 405 with `allow`.
  if (chosen == nullptr) return found;

  found.handler = &chosen->handler;
  found.body_limit = chosen->body_limit;
  // Allow matters only for a 405, so it is emptied once a handler is chosen.
  found.allow.clear();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& pattern = route->segments[i];
    if (!is_capture(pattern)) continue;
    // Decoding comes after matching, so "%2F" in a capture becomes a "/" inside one value rather
    // than a new segment.
    auto value = percent_decode(segments[i]);
    // An invalid value is still recorded. The flag lets the caller refuse the whole request.
    if (!text::utf8::is_valid(value)) found.decode_failed = true;
    // The name is the pattern segment without its braces: "{fileId}" gives "fileId".
    found.captures.emplace_back(std::string_view(pattern).substr(1, pattern.size() - 2),
                                std::move(value));
  }
  return found;
}

}  // namespace quillow_server::api
