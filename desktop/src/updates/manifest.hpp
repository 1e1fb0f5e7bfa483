#pragma once

// The release manifest served at the update endpoint:
//
//   {"version": "0.6.1", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
//
// "signature" is the Base64 text of the release file's whole minisign
// signature file. "notes" and "pub_date" are for people and may be absent.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updates/version.hpp"

namespace quillow_desktop::updates {

struct Release {
  std::string url;
  std::string signature;  // Base64 of the signature file
};

struct Manifest {
  std::string version_text;  // as the manifest gives it
  Version version;
  std::string notes;
  std::string pub_date;
  // This platform's release, when the manifest lists one.
  std::optional<Release> release;
};

// The platform key of this build: "linux-x86_64", "linux-aarch64", ...
std::string_view this_platform();

// Reads a manifest for `platform`. Errors: text that is not JSON, a member of
// the wrong type, a missing "version" or "platforms", a version that is not
// a semantic version, a platform entry without "url" or "signature".
std::expected<Manifest, std::string> read_manifest(std::string_view text,
                                                   std::string_view platform);

}  // namespace quillow_desktop::updates
