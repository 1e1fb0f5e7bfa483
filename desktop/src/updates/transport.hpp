#pragma once

// Fetching the manifest and the release over HTTPS only: every address and
// every redirect must be HTTPS, the server's certificate and host name are
// always verified, and an answer larger than its limit is cut off as an error.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillow_desktop::updates {

struct FetchLimits {
  std::size_t max_bytes;
  // The whole transfer, connection included.
  std::chrono::seconds total;
};

inline constexpr FetchLimits manifest_limits{1024 * 1024, std::chrono::seconds(60)};
inline constexpr FetchLimits release_limits{512 * 1024 * 1024, std::chrono::minutes(30)};

// GETs `url` and returns the body of a 2xx answer. Blocks. `extra_authority`
// names a PEM certificate trusted besides the system's authorities (test
// builds only; release builds never pass one). Errors: an address or a
// redirect that is not HTTPS, a failed connection or certificate check, a
// status outside 2xx, a body over the limit, a time-out.
std::expected<std::string, std::string> fetch(
    std::string_view url, const FetchLimits& limits,
    const std::optional<std::filesystem::path>& extra_authority = std::nullopt);

}  // namespace quillow_desktop::updates
