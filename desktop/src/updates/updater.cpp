/*
 * Implements Updater::install_update as one check-download-verify-replace pass: a straight line of
 * steps, each returning its error text as soon as it fails. replace_executable wraps the atomic
 * file write and sets an executable mode.
 */
#include "updates/updater.hpp"

#include <fmt/format.h>

#include "fs/write_atomically.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/transport.hpp"
#include "updates/version.hpp"

namespace quillow_desktop::updates {

namespace {

std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view bytes) {
  quillow_server::fs::WriteOptions options;
  options.mode = 0755;
  const auto written = quillow_server::fs::write_atomically(executable, bytes, options);
  if (!written)
    return std::unexpected(
        fmt::format("{} cannot be replaced: {}", executable.string(), written.error().message));
  return {};
}

}  // namespace

InstallResult Updater::install_update() {
  // The key and the running version are parsed on every call, so a bad build-time value shows up
  // as an error on each check.
  const auto key = parse_public_key(config_.public_key);
  if (!key) return std::unexpected(key.error());
  const auto running = parse_version(config_.running_version);
  if (!running)
    return std::unexpected(
        fmt::format("the running version is not a semantic version: {}", config_.running_version));

  const auto manifest_text = fetch(config_.endpoint, manifest_limits, config_.extra_authority);
  if (!manifest_text) return std::unexpected(manifest_text.error());
  const auto manifest = read_manifest(*manifest_text, config_.platform);
  if (!manifest) return std::unexpected(manifest.error());
  // A comparison at or below 0 means the published version is equal or older. That is the
  // up-to-date result, not an error, and it is decided before a missing release for this platform
  // would be reported.
  if (compare(manifest->version, *running) <= 0) return std::nullopt;

  if (!manifest->release)
    return std::unexpected(fmt::format("the manifest lists no release for {}", config_.platform));
  const auto& release = *manifest->release;
  if (!release.url.starts_with("https://"))
    return std::unexpected(fmt::format("the download address is not HTTPS: {}", release.url));
  // The signature is decoded and parsed before the download, so a broken manifest entry fails
  // without fetching up to release_limits' byte count.
  const auto signature_text = decode_base64(release.signature);
  if (!signature_text)
    return std::unexpected("the release's signature is " + signature_text.error());
  const auto signature = parse_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());

  const auto bytes = fetch(release.url, release_limits, config_.extra_authority);
  if (!bytes) return std::unexpected(bytes.error());
  // Verification runs over the downloaded bytes in memory, so only verified bytes reach the disk.
  if (auto verified = verify(*key, *signature, *bytes); !verified)
    return std::unexpected(verified.error());
  if (auto replaced = replace_executable(config_.executable, *bytes); !replaced)
    return std::unexpected(replaced.error());
  // Returns the manifest's own version text, not the parsed version.
  return manifest->version_text;
}

}  // namespace quillow_desktop::updates
