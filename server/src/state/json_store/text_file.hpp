#pragma once

// Reading a store file whole: text that must be UTF-8.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "fs/read_file.hpp"
#include "json_store/io_error.hpp"

namespace quillow_server::json_store {

// The most a store file may hold. Store files are small (capped logs,
// per-scope lists, one board's scene), so this is far beyond any real one and
// only stops a reader from filling memory with whatever stands at the path.
// Writers hold to the same bound (`check_store_size`): a file they wrote must
// read back, or every record in it is lost at the next start.
inline constexpr std::size_t max_store_file_bytes = 256 * fs::mebibyte;

// The bound in force for reading and writing store files:
// max_store_file_bytes, unless a test has set a smaller one. Thread-safe.
std::size_t store_file_limit();

// For tests only: sets the bound to `bytes` while it lives (then puts the
// previous one back), so a test can fill a store to its bound with bodies of
// kilobytes instead of hundreds of megabytes. Not nested across threads.
class StoreFileLimitForTests {
 public:
  explicit StoreFileLimitForTests(std::size_t bytes);
  ~StoreFileLimitForTests();
  StoreFileLimitForTests(const StoreFileLimitForTests&) = delete;
  StoreFileLimitForTests& operator=(const StoreFileLimitForTests&) = delete;

 private:
  std::size_t previous_;
};

// Whether `bytes` may be written as the store file `path`: an error of kind
// `too_large` ("too large to store: the file would be larger than 256 MiB at
// path \"<path>\"") when they are more than store_file_limit(), so nothing is
// written that the next start could not read. No I/O.
std::expected<void, IoError> check_store_size(const std::filesystem::path& path, std::size_t bytes);

// How much larger than its compact form a store file may be. A store file is
// written in the pretty form, every element of a list on a line of its own
// indented by its depth, so a value nested d levels deep around short
// elements grows about d times: a drawn scene or a layout of 28 tabs grows
// 3 to 10 times, while a body that nests lists 120 deep grows 120 times (a
// 1 MiB layout made a 134 MB file that every later layout write of its scope
// rewrote; a 4 MiB scene half a gigabyte). A file may be at most
// max_pretty_growth times its compact form plus pretty_growth_allowance (the
// allowance keeps every small file, however deep, as it was).
inline constexpr std::size_t max_pretty_growth = 32;
inline constexpr std::size_t pretty_growth_allowance = fs::mebibyte;

// Whether a store file whose compact form is `compact_bytes` and whose
// pretty form, the one written, is `pretty_bytes` may be written as `path`:
// check_store_size of the pretty form, then kind `too_large` ("too large to
// store: the file would be more than 32 times its compact form at path
// \"<path>\"") when it is over max_pretty_growth times the compact form plus
// pretty_growth_allowance. No I/O.
std::expected<void, IoError> check_store_form(const std::filesystem::path& path,
                                              std::size_t compact_bytes, std::size_t pretty_bytes);

// The whole content of `path`, read with fs::read_file and store_file_limit().
// A missing file is an error of kind `not_found`; other failures of the system
// keep their errno (a folder: "Is a directory (os error 21)"); anything but a
// regular file after links: "not a regular file"; a larger file: "file larger
// than 256 MiB"; bytes that are not UTF-8 give kind `invalid_data` with the
// text "stream did not contain valid UTF-8". Every error ends with
// ` at path "<path>"`: a log or a failed start names the file. A read also
// removes, now and then, the temporary files a killed writer (of this version
// or an earlier one) left in the folder, which is a store folder of the data
// folder (see fs::remove_stale_temporaries_now_and_then). Blocks on disk I/O.
std::expected<std::string, IoError> read_text_file(const std::filesystem::path& path);

}  // namespace quillow_server::json_store
