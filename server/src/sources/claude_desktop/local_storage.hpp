#pragma once

// Claude Desktop's browser storage (Chromium Local Storage, a LevelDB folder),
// read from a private temporary copy.
//
// Claude Desktop keeps the database open and locked while it runs, so it is
// never opened in place: `LocalStorage::open` copies the folder's regular
// files (all but "LOCK") into a fresh folder of our own and opens that copy.
// The copy lives as long as the `LocalStorage` value; one value serves one
// reload on one thread.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace leveldb {
class DB;
}

namespace quillow_server::claude_desktop::local_storage {

// A failure to copy, open or read the database; `text` is what the warning shows.
struct StorageError {
  std::string text;
};

// The text as key bytes: one byte per character, the low 8 bits of its code
// point (Chromium's Latin-1 key form). `text` is UTF-8; a byte that does not
// decode stands for U+FFFD.
std::string key_bytes(std::string_view text);

// UTF-16 code units to UTF-8; every unpaired surrogate becomes U+FFFD (a high
// surrogate not followed by a low one gives U+FFFD and the next unit is
// decoded on its own).
std::string from_utf16(std::u16string_view units);

// Latin-1 bytes to UTF-8: byte b is the character U+00bb.
std::string from_latin1(std::string_view bytes);

// A stored value as text: empty stays empty; after a first byte 0 the rest is
// UTF-16LE (a final odd byte is ignored); after any other first byte the rest
// is Latin-1.
std::string decode_value(std::string_view raw);

// The key of item `name` under `origin`: "_", origin, 0x00, 0x01, name.
std::string item_key(std::string_view origin, std::string_view name);

// Removes the temporary copies ("quillow-local-storage-*" in the temporary
// folder) that a crashed run of this user left behind. A copy in use by a live
// process holds a lock on its folder, and one changed in the last minute may
// be about to take it: both are left alone. Never fails.
void remove_leftover_copies();

class LocalStorage {
 public:
  // Copies `folder` (not recursively, regular files only, "LOCK" skipped,
  // links never followed) into a new folder made with mkdtemp (mode 0700,
  // files 0600) and opens the copy without creating a database. Every failure
  // removes the copy and is returned. Blocks on file reads.
  static std::expected<LocalStorage, StorageError> open(const std::filesystem::path& folder);

  LocalStorage(LocalStorage&&) noexcept;
  LocalStorage& operator=(LocalStorage&&) noexcept;
  // Closes the database first, then removes the copy.
  ~LocalStorage();

  // The text of item `name` under `origin`; none when the database has no
  // such key. Any other read failure is an error, never "absent".
  std::expected<std::optional<std::string>, StorageError> item(std::string_view origin,
                                                               std::string_view name);

  // The folder holding the copy (for tests).
  const std::filesystem::path& copy_folder() const;

 private:
  struct Copy;
  explicit LocalStorage(std::unique_ptr<Copy> copy);
  std::unique_ptr<Copy> copy_;
};

}  // namespace quillow_server::claude_desktop::local_storage
