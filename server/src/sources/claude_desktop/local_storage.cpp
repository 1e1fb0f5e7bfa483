#include "claude_desktop/local_storage.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include <leveldb/db.h>
#include <leveldb/options.h>

namespace quillow_server::claude_desktop::local_storage {
namespace {

constexpr std::string_view kCopyPrefix = "quillow-local-storage-";

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `i`, advancing it; a malformed sequence
// yields U+FFFD and consumes one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const int bits = cont(static_cast<std::size_t>(k));
    if (bits < 0) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | static_cast<char32_t>(bits);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(len);
  return c;
}

StorageError os_error(std::string_view what, const std::filesystem::path& path, int err) {
  return {std::string(what) + " " + path.string() + ": " + std::generic_category().message(err)};
}

// Copies one regular file without following links; the copy is 0600.
std::optional<StorageError> copy_regular_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return os_error("cannot open", from, errno);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    ::close(in);
    return os_error("not a regular file", from, err == 0 ? EINVAL : err);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return os_error("cannot create", to, err);
  }
  char buffer[64 * 1024];
  std::optional<StorageError> failure;
  while (!failure) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = os_error("cannot read", from, errno);
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = os_error("cannot write", to, errno);
        break;
      }
      done += w;
    }
  }
  ::close(in);
  if (::close(out) != 0 && !failure) failure = os_error("cannot write", to, errno);
  return failure;
}

}  // namespace

std::string key_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    out += static_cast<char>(next_code_point(text, i) & 0xFF);
  }
  return out;
}

std::string from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                           (static_cast<char32_t>(units[i + 1]) - 0xDC00);
        append_utf8(out, c);
        ++i;
      } else {
        append_utf8(out, 0xFFFD);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string from_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes)
    append_utf8(out, static_cast<unsigned char>(b));
  return out;
}

std::string decode_value(std::string_view raw) {
  if (raw.empty()) return {};
  const std::string_view rest = raw.substr(1);
  if (raw[0] != '\0') return from_latin1(rest);
  std::u16string units;
  units.reserve(rest.size() / 2);
  for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(rest[i]) |
                                   (static_cast<unsigned char>(rest[i + 1]) << 8));
  }
  return from_utf16(units);
}

std::string item_key(std::string_view origin, std::string_view name) {
  std::string key = "_";
  key += key_bytes(origin);
  key += '\0';
  key += '\x01';
  key += key_bytes(name);
  return key;
}

struct LocalStorage::Copy {
  std::filesystem::path folder;
  int folder_fd = -1;  // holds the lock that marks the copy as in use
  std::unique_ptr<leveldb::DB> db;

  ~Copy() {
    db.reset();  // the database must be closed before its files go
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (folder_fd >= 0) ::close(folder_fd);
  }
};

void remove_leftover_copies() {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::filesystem::directory_iterator it(temp, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kCopyPrefix)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only our own folders, only those no live reload holds, and none made in
    // the last minute (a copy is locked only just after it is created).
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && st.st_mtime < ::time(nullptr) - 60 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code remove_ec;
      std::filesystem::remove_all(it->path(), remove_ec);
    }
    ::close(fd);
  }
}

LocalStorage::LocalStorage(std::unique_ptr<Copy> copy) : copy_(std::move(copy)) {}
LocalStorage::LocalStorage(LocalStorage&&) noexcept = default;
LocalStorage& LocalStorage::operator=(LocalStorage&&) noexcept = default;
LocalStorage::~LocalStorage() = default;

const std::filesystem::path& LocalStorage::copy_folder() const {
  return copy_->folder;
}

std::expected<LocalStorage, StorageError> LocalStorage::open(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(StorageError{ec.message()});
  std::string pattern = (temp / kCopyPrefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(os_error("cannot create", pattern, errno));
  }
  auto copy = std::make_unique<Copy>();
  copy->folder = pattern;
  copy->folder_fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (copy->folder_fd < 0) return std::unexpected(os_error("cannot open", pattern, errno));
  if (::flock(copy->folder_fd, LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(os_error("cannot lock", pattern, errno));
  }

  std::filesystem::directory_iterator it(folder, ec);
  if (ec)
    return std::unexpected(StorageError{"cannot list " + folder.string() + ": " + ec.message()});
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename();
    if (name == "LOCK") continue;
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (!std::filesystem::is_regular_file(status)) continue;
    if (auto failure = copy_regular_file(it->path(), copy->folder / name)) {
      return std::unexpected(std::move(*failure));
    }
  }
  if (ec)
    return std::unexpected(StorageError{"cannot list " + folder.string() + ": " + ec.message()});

  leveldb::Options options;
  options.create_if_missing = false;
  leveldb::DB* db = nullptr;
  const leveldb::Status status = leveldb::DB::Open(options, copy->folder.string(), &db);
  if (!status.ok()) return std::unexpected(StorageError{status.ToString()});
  copy->db.reset(db);
  return LocalStorage(std::move(copy));
}

std::expected<std::optional<std::string>, StorageError> LocalStorage::item(std::string_view origin,
                                                                           std::string_view name) {
  const std::string key = item_key(origin, name);
  std::string raw;
  const leveldb::Status status =
      copy_->db->Get(leveldb::ReadOptions(), leveldb::Slice(key.data(), key.size()), &raw);
  if (status.IsNotFound()) return std::nullopt;
  if (!status.ok()) return std::unexpected(StorageError{status.ToString()});
  return decode_value(raw);
}

}  // namespace quillow_server::claude_desktop::local_storage
