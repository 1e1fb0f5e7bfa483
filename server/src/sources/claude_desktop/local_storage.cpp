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

#include "fs/fd.hpp"
#include "text/utf8.hpp"

namespace quillow_server::claude_desktop::local_storage {
namespace {

constexpr std::string_view kCopyPrefix = "quillow-local-storage-";

StorageError os_error(std::string_view what, const std::filesystem::path& path, int err) {
  return {std::string(what) + " " + path.string() + ": " + std::generic_category().message(err)};
}

// Copies one regular file without following links; the copy is 0600.
std::optional<StorageError> copy_regular_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  const fs::Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) return os_error("cannot open", from, errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    return os_error("not a regular file", from, err == 0 ? EINVAL : err);
  }
  fs::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return os_error("cannot create", to, errno);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot read", from, errno);
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_error("cannot write", to, errno);
      }
      done += w;
    }
  }
  if (const int err = out.close(); err != 0) return os_error("cannot write", to, err);
  return std::nullopt;
}

}  // namespace

std::string key_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const text::utf8::Decoded d = text::utf8::decode(text, i);
    out += static_cast<char>((d.valid ? d.c : U'\uFFFD') & 0xFF);
    i += d.length;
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
        text::utf8::append(out, c);
        ++i;
      } else {
        text::utf8::append(out, 0xFFFD);
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      text::utf8::append(out, 0xFFFD);
    } else {
      text::utf8::append(out, u);
    }
  }
  return out;
}

std::string from_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes)
    text::utf8::append(out, static_cast<unsigned char>(b));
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
  fs::Fd folder_fd;  // holds the lock that marks the copy as in use
  std::unique_ptr<leveldb::DB> db;

  ~Copy() {
    db.reset();  // the database must be closed before its files go
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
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
    const fs::Fd fd(::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) continue;
    struct stat st {};
    // Only our own folders, only those no live reload holds, and none made in
    // the last minute (a copy is locked only just after it is created).
    if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::getuid() &&
        st.st_mtime < ::time(nullptr) - 60 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      std::error_code remove_ec;
      std::filesystem::remove_all(it->path(), remove_ec);
    }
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
  copy->folder_fd =
      fs::Fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!copy->folder_fd) return std::unexpected(os_error("cannot open", pattern, errno));
  if (::flock(copy->folder_fd.get(), LOCK_EX | LOCK_NB) != 0) {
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
