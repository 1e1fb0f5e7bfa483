/*
 * Turns the update endpoint's JSON manifest text into a Manifest for one platform key.
 * read_manifest parses the text, then reads the required version and the optional notes and
 * pub_date through string_member. It then looks up only the requested platform under "platforms"
 * and hands that entry to read_release. The first failure stops the read, and its error text names
 * where in the manifest the problem was found. A "platforms" object without the requested key is
 * not an error; release is then left empty.
 */
#include "updates/manifest.hpp"

#include <fmt/format.h>

#include "json/reader.hpp"

namespace quillow_desktop::updates {

namespace {

namespace json = quillow_server::json;

// The string member `name` of `object`: absent is nullopt when allowed.
std::expected<std::optional<std::string>, std::string> string_member(const json::Object& object,
                                                                     std::string_view name,
                                                                     std::string_view where,
                                                                     bool required) {
  // There are three outcomes: an error when the member is absent but required, or present but not
  // a string; nullopt when it is absent and optional; otherwise its text.
  const auto* value = object.find(name);
  if (!value) {
    if (required) return std::unexpected(fmt::format("{}: missing \"{}\"", where, name));
    return std::nullopt;
  }
  if (!value->is_string())
    return std::unexpected(fmt::format("{}: \"{}\" is not a string", where, name));
  return value->as_string();
}

std::expected<Release, std::string> read_release(const json::Value& entry, std::string_view where) {
  if (!entry.is_object()) return std::unexpected(fmt::format("{} is not an object", where));
  const auto& object = entry.as_object();
  auto url = string_member(object, "url", where, true);
  if (!url) return std::unexpected(url.error());
  auto signature = string_member(object, "signature", where, true);
  if (!signature) return std::unexpected(signature.error());
  // Both members are read as required, so the optionals dereferenced here always hold a value.
  return Release{std::move(**url), std::move(**signature)};
}

}  // namespace

// Chosen at compile time from the target architecture, so an aarch64 build looks up
// "linux-aarch64" in the manifest's "platforms" object.
std::string_view this_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

std::expected<Manifest, std::string> read_manifest(std::string_view text,
                                                   std::string_view platform) {
  const auto parsed = json::parse(text);
  if (!parsed)
    return std::unexpected(fmt::format("the manifest is not JSON: {}", parsed.error().text()));
  if (!parsed->is_object()) return std::unexpected(std::string("the manifest is not an object"));
  const auto& top = parsed->as_object();

  Manifest manifest;
  auto version = string_member(top, "version", "the manifest", true);
  if (!version) return std::unexpected(version.error());
  manifest.version_text = std::move(**version);
  // The text is kept as given for display and as the result of an install, while the parsed form
  // is what gets compared.
  const auto semantic = parse_version(manifest.version_text);
  if (!semantic)
    return std::unexpected(
        fmt::format("the manifest's version is not a semantic version: {}", manifest.version_text));
  manifest.version = *semantic;
  auto notes = string_member(top, "notes", "the manifest", false);
  if (!notes) return std::unexpected(notes.error());
  // An absent member becomes an empty string, but one of the wrong type still fails the read.
  manifest.notes = notes->value_or("");
  auto pub_date = string_member(top, "pub_date", "the manifest", false);
  if (!pub_date) return std::unexpected(pub_date.error());
  manifest.pub_date = pub_date->value_or("");

  const auto* platforms = top.find("platforms");
  if (!platforms) return std::unexpected(std::string("the manifest: missing \"platforms\""));
  if (!platforms->is_object())
    return std::unexpected(std::string("the manifest: \"platforms\" is not an object"));
  // Other platforms' entries are never read, so a malformed entry for another platform does not
  // fail this read.
  if (const auto* entry = platforms->as_object().find(platform)) {
    auto release = read_release(*entry, fmt::format("the manifest's platform \"{}\"", platform));
    if (!release) return std::unexpected(release.error());
    manifest.release = std::move(*release);
  }
  return manifest;
}

}  // namespace quillow_desktop::updates
