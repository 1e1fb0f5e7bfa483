/*
 * Keeps the store-file size bound in one atomic that both reading and write checks consult, and
 * checks a planned write against it before any I/O is done. check_store_form first runs the plain
 * size check on the pretty form, then bounds how much larger it is than the compact form.
 * read_text_file reads with the same bound, so a file that passed the write checks can be read
 * back. Tests swap the bound through a scoped object whose destructor restores the earlier value.
 */
#include "json_store/text_file.hpp"

#include <errno.h>

#include <atomic>
#include <string>

#include "expected/expected.hpp"
#include "fs/temporaries.hpp"

namespace quillow_server::json_store {
namespace {

// An atomic, so a test can change the bound while other threads read it.
std::atomic<std::size_t> limit{max_store_file_bytes};

std::string size_text(std::size_t bytes) {
  // A whole number of mebibytes prints as such: the default prints "256 MiB", while a test bound
  // of 5000 prints "5000 bytes".
  if (bytes % fs::mebibyte == 0) return std::to_string(bytes / fs::mebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::size_t store_file_limit() {
  return limit.load(std::memory_order_relaxed);
}

StoreFileLimitForTests::StoreFileLimitForTests(std::size_t bytes)
    : previous_(limit.exchange(bytes)) {}

StoreFileLimitForTests::~StoreFileLimitForTests() {
  limit.store(previous_);
}

std::expected<void, IoError> check_store_size(const std::filesystem::path& path,
                                              std::size_t bytes) {
  const std::size_t most = store_file_limit();
  // A size exactly at the bound is still accepted.
  if (bytes <= most) return {};
  return std::unexpected(IoError{IoErrorKind::too_large, EFBIG,
                                 "too large to store: the file would be larger than " +
                                     size_text(most) + at_path(path.native())});
}

std::expected<void, IoError> check_store_form(const std::filesystem::path& path,
                                              std::size_t compact_bytes, std::size_t pretty_bytes) {
  VELQUIN_TRY(check_store_size(path, pretty_bytes));
  // Compact forms are bodies of megabytes: the product cannot overflow.
  if (pretty_bytes <= max_pretty_growth * compact_bytes + pretty_growth_allowance) return {};
  return std::unexpected(IoError{IoErrorKind::too_large, EFBIG,
                                 "too large to store: the file would be more than " +
                                     std::to_string(max_pretty_growth) + " times its compact form" +
                                     at_path(path.native())});
}

std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path) {
  // A store folder of the data folder: nothing but this system writes there,
  // so the temporaries of earlier versions are known by their name too.
  fs::remove_stale_temporaries_now_and_then(path.parent_path(), fs::Holds::own_names);
  auto whole = fs::read_file(path, store_file_limit());
  if (!whole) return std::unexpected(fs::naming(std::move(whole.error()), path));
  return std::move(whole->text);
}

}  // namespace quillow_server::json_store
