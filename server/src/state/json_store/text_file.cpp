#include "json_store/text_file.hpp"

#include "fs/temporaries.hpp"

namespace quillow_server::json_store {

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path) {
  fs::remove_stale_temporaries_now_and_then(path.parent_path());
  auto whole = fs::read_file(path, max_store_file_bytes);
  if (!whole) return std::unexpected(std::move(whole.error()));
  return std::move(whole->text);
}

}  // namespace quillow_server::json_store
