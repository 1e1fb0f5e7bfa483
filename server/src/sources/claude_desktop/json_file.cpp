#include "claude_desktop/json_file.hpp"

#include "fs/read_file.hpp"

namespace quillow_server::claude_desktop::json_file {
namespace {

// Claude Desktop's files are small JSON documents; anything larger is not one
// of them (a link to a device, a runaway writer) and is not read into memory.
constexpr std::size_t kMaxFileBytes = 64 * fs::mebibyte;

}  // namespace

std::expected<std::optional<std::string>, ReadError> read_text(const std::filesystem::path& path) {
  auto whole = fs::read_file(path, kMaxFileBytes);
  if (!whole) {
    const fs::IoError& error = whole.error();
    if (error.kind == fs::IoErrorKind::not_found) return std::optional<std::string>();
    return std::unexpected(ReadError::io(error.error_code(), error.message));
  }
  return std::optional<std::string>(std::move(whole->text));
}

}  // namespace quillow_server::claude_desktop::json_file
