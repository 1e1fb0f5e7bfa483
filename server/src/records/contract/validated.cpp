#include "contract/validated.hpp"

#include <string>

#include "contract/host.hpp"

namespace quillow_server::contract::detail {
namespace {

// The patterns only ever test ASCII characters, and no byte of a multi-byte
// UTF-8 sequence is ASCII, so testing bytes gives the same answers as testing
// code points: a non-ASCII character never matches an ASCII class and always
// matches a negated one.

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// `\w` and "-": ASCII letters, ASCII digits, "_" and "-".
bool is_word_or_hyphen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool all_lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

// [0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}, exactly filling `text`.
bool is_lower_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return true;
}

bool all_word_or_hyphen(std::string_view text) {
  for (const char c : text) {
    if (!is_word_or_hyphen(c)) return false;
  }
  return true;
}

}  // namespace

std::size_t count_code_points(std::string_view text, std::size_t cap) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < cap; ++i) {
    // Every code point has exactly one byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) ++count;
  }
  return count;
}

error::ConversionError longer_error(std::size_t max_length) {
  return error::ConversionError("longer than " + std::to_string(max_length) + " characters");
}

error::ConversionError shorter_error(std::size_t min_length) {
  return error::ConversionError("shorter than " + std::to_string(min_length) + " characters");
}

error::ConversionError pattern_error(std::string_view pattern_text) {
  std::string text = "doesn't match pattern \"";
  text += pattern_text;
  text += '"';
  return error::ConversionError(std::move(text));
}

std::string_view FileNameRule::pattern_text() {
  return R"(^[^/]*[^/.][^/]*$)";
}

bool FileNameRule::matches(std::string_view text) {
  if (text.find('/') != std::string_view::npos) return false;
  return text.find_first_not_of('.') != std::string_view::npos;
}

std::string_view FileDigestRule::pattern_text() {
  return R"(^[0-9a-f]{64}$)";
}

bool FileDigestRule::matches(std::string_view text) {
  return text.size() == 64 && all_lower_hex(text);
}

std::string_view SessionIdRule::pattern_text() {
  return R"(^local_[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}$)";
}

bool SessionIdRule::matches(std::string_view text) {
  constexpr std::string_view prefix = "local_";
  return text.starts_with(prefix) && is_lower_uuid(text.substr(prefix.size()));
}

std::string_view ScopeRule::pattern_text() {
  return R"(^[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}\/[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}$)";
}

bool ScopeRule::matches(std::string_view text) {
  return text.size() == 73 && text[36] == '/' && is_lower_uuid(text.substr(0, 36)) &&
         is_lower_uuid(text.substr(37));
}

std::string_view Base64DataUrlRule::pattern_text() {
  return R"(^data:[^,]*;base64,)";
}

bool Base64DataUrlRule::matches(std::string_view text) {
  constexpr std::string_view scheme = "data:";
  constexpr std::string_view marker = ";base64";
  if (!text.starts_with(scheme)) return false;
  // [^,]* cannot pass a comma, so ";base64," must end at the first comma
  // after the scheme; what follows it is not looked at.
  const auto comma = text.find(',', scheme.size());
  if (comma == std::string_view::npos || comma < scheme.size() + marker.size()) return false;
  return text.substr(comma - marker.size(), marker.size()) == marker;
}

std::string_view DataUrlRule::pattern_text() {
  return R"(^data:.*)";
}

bool DataUrlRule::matches(std::string_view text) {
  return text.starts_with("data:");
}

std::string_view BoardFileIdRule::pattern_text() {
  return R"(^[\w-]{1,128}$)";
}

bool BoardFileIdRule::matches(std::string_view text) {
  return !text.empty() && text.size() <= 128 && all_word_or_hyphen(text);
}

std::string_view ShownPathRule::pattern_text() {
  return R"(^\/.*)";
}

bool ShownPathRule::matches(std::string_view text) {
  return text.starts_with('/');
}

std::string_view HttpsUrlRule::pattern_text() {
  return R"(^https:\/\/.*)";
}

bool HttpsUrlRule::matches(std::string_view text) {
  return text.starts_with("https://");
}

std::string_view ArtifactUrlRule::pattern_text() {
  static const std::string text = [] {
    std::string pattern = R"(^https:\/\/)";
    for (const char c : claude_web_host) {
      if (c == '.') pattern += '\\';
      pattern += c;
    }
    pattern += R"(\/(code\/)?artifact\/[\w-]+$)";
    return pattern;
  }();
  return text;
}

bool ArtifactUrlRule::matches(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (!text.starts_with(scheme)) return false;
  text.remove_prefix(scheme.size());
  if (!text.starts_with(claude_web_host)) return false;
  text.remove_prefix(claude_web_host.size());
  if (!text.starts_with('/')) return false;
  text.remove_prefix(1);
  // "(code\/)?artifact\/": no text can match "artifact/" where "code/" stands,
  // so taking "code/" whenever present decides the optional group.
  if (text.starts_with("code/")) text.remove_prefix(5);
  constexpr std::string_view artifact = "artifact/";
  if (!text.starts_with(artifact)) return false;
  text.remove_prefix(artifact.size());
  return !text.empty() && all_word_or_hyphen(text);
}

}  // namespace quillow_server::contract::detail
