#include "files/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fs/beneath.hpp"
#include "fs/temporaries.hpp"
#include "path_guard/path_guard.hpp"

namespace quillow_server::files {
namespace {

constexpr std::string_view kMarker = ";base64,";

// A name's pattern counts characters, a folder entry holds NAME_MAX bytes: a
// longer name could never be stored, and is refused before anything is made.
bool fits_a_folder_entry(std::string_view name) {
  return name.size() <= NAME_MAX;
}

// One path component that also holds no C0 control character: a name with a
// line break or an escape in it is never what a person attached, and such
// bytes confuse every tool that later lists the folder.
bool is_plain_name(std::string_view name) {
  return path_guard::is_plain_component(name) && std::none_of(name.begin(), name.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20;
         });
}

std::string hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

// Base64 characters decoded per slice: a multiple of 4, so that every slice
// but the last is whole groups without padding.
constexpr std::size_t kSliceChars = 1 << 20;

// The folder of the store's temporary files, beside the content folders: no
// digest has this name, and no attachment's name can be taken for one of
// them, since no attachment is ever stored in it.
constexpr std::string_view kIncoming = ".incoming";

// A temporary file in the store's folder of temporaries, removed on
// destruction unless released. Its names are taken relative to the folder's
// descriptor, so no link on the way is followed below the data folder
// (fs/beneath.hpp).
class TempFile {
 public:
  static std::expected<TempFile, json_store::IoError> create(const std::filesystem::path& folder) {
    auto opened = fs::open_folder(folder, true);
    if (!opened) {
      opened.error().message += json_store::at_path(folder.string());
      return std::unexpected(std::move(opened.error()));
    }
    for (;;) {
      std::string name = fs::temporary_name();
      const int fd =
          ::openat(opened->get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) {
        const int error = errno;
        return std::unexpected(
            json_store::IoError::from_errno(error, json_store::at_path((folder / name).string())));
      }
      // Held until the rename: the clearing of stale temporaries passes over
      // a locked one, however long the upload takes.
      ::flock(fd, LOCK_EX);
      TempFile made(std::move(*opened), fd, std::move(name), folder);
      // As the atomic replacement leaves its files: 0600, whatever the umask.
      if (::fchmod(fd, 0600) != 0) return made.failure(errno);
      return made;
    }
  }
  TempFile(TempFile&& other) noexcept
      : folder_(std::move(other.folder_)),
        fd_(std::exchange(other.fd_, -1)),
        name_(std::move(other.name_)),
        path_(std::move(other.path_)) {
    other.name_.clear();
  }
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty() && folder_) ::unlinkat(folder_.get(), name_.c_str(), 0);
  }

  std::expected<void, json_store::IoError> write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return failure(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Flushes and closes the file, then renames it to `target` (making its
  // folder). Afterwards nothing is left to remove.
  std::expected<void, json_store::IoError> finish(const std::filesystem::path& target) {
    if (::fsync(fd_) != 0) return failure(errno);
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0) return failure(errno);
    auto into = fs::open_folder(target.parent_path(), true);
    if (!into) {
      into.error().message += json_store::at_path(target.parent_path().string());
      return std::unexpected(std::move(into.error()));
    }
    if (::renameat(folder_.get(), name_.c_str(), into->get(), target.filename().c_str()) != 0)
      return failure(errno);
    name_.clear();
    // Without this a power loss soon after can undo a store reported done.
    if (::fsync(into->get()) != 0 && errno != EINVAL) {
      return std::unexpected(json_store::IoError::from_errno(
          errno, json_store::at_path(target.parent_path().string())));
    }
    return {};
  }

 private:
  TempFile(fs::Fd folder, int fd, std::string name, const std::filesystem::path& in)
      : folder_(std::move(folder)), fd_(fd), name_(std::move(name)), path_(in / name_) {}
  std::unexpected<json_store::IoError> failure(int error) const {
    return std::unexpected(
        json_store::IoError::from_errno(error, json_store::at_path(path_.string())));
  }
  fs::Fd folder_;
  int fd_;
  std::string name_;
  std::filesystem::path path_;  // for messages
};

// Whether anything stands at `path`. Below the data folder a link on the way
// counts as nothing: the write that follows then fails on it, or replaces a
// link that stood at the target, and never writes through it.
bool anything_at(const std::filesystem::path& path) {
  return fs::open_path(path, O_PATH).has_value();
}

// Clears away the temporary files that a writer killed mid-upload left: each
// can be as large as an upload, and nothing else would ever remove them.
// Only stale ones (see fs::remove_stale_temporaries). Every file of the
// folder of temporaries is one; the store's folder itself holds the content
// folders and, from earlier versions that made their temporaries there,
// names of the temporary form only. A content folder is never swept: there a
// name of that form can be an attachment's.
std::size_t sweep(const std::filesystem::path& folder, bool now_and_then) {
  const auto incoming = folder / kIncoming;
  if (now_and_then) {
    fs::remove_stale_temporaries_now_and_then(incoming, fs::Holds::only_temporaries);
    fs::remove_stale_temporaries_now_and_then(folder, fs::Holds::own_names);
    return 0;
  }
  return fs::remove_stale_temporaries(incoming, fs::Holds::only_temporaries) +
         fs::remove_stale_temporaries(folder, fs::Holds::own_names);
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Files Files::open(const std::filesystem::path& data_dir) {
  return Files(data_dir / "files");
}

std::expected<contract::FileRef, PutError> Files::put(const contract::NewFile& file) const {
  const std::string_view data_url = file.data.text();
  const contract::FileName& name = file.name;
  const auto marker = data_url.find(kMarker);
  if (marker == std::string_view::npos) {
    return std::unexpected(PutError::invalid(name.text() + ": not a base64 data URL"));
  }
  const auto bytes = decode_base64(data_url.substr(marker + kMarker.size()));
  if (!bytes) return std::unexpected(PutError::invalid(name.text() + ": not valid base64"));
  // A digest is always 64 hexadecimal digits, so it passes its conversion.
  auto id = contract::FileRefId::try_from(sha256_hex(*bytes));
  if (!id) std::abort();
  if (!is_plain_name(id->text()) || !is_plain_name(name.text())) {
    return std::unexpected(PutError::invalid(name.text() + ": not a plain file name"));
  }
  if (!fits_a_folder_entry(name.text())) {
    return std::unexpected(PutError::invalid(name.text() + ": not a plain file name"));
  }
  const auto target = folder_ / id->text() / name.text();
  sweep(folder_, true);
  if (!anything_at(target)) {
    auto temp = TempFile::create(folder_ / kIncoming);
    if (!temp) return std::unexpected(PutError::from_io(std::move(temp.error())));
    if (auto written = temp->write(*bytes); !written) {
      return std::unexpected(PutError::from_io(std::move(written.error())));
    }
    if (auto placed = temp->finish(target); !placed) {
      return std::unexpected(PutError::from_io(std::move(placed.error())));
    }
  }
  return contract::FileRef{.id = std::move(*id), .name = name};
}

std::size_t Files::remove_stale_temporaries() const {
  return sweep(folder_, false);
}

std::optional<std::filesystem::path> Files::existing(const contract::FileRef& ref) const {
  const contract::FileRefId& id = ref.id;
  const contract::FileName& name = ref.name;
  if (!is_plain_name(id.text()) || !is_plain_name(name.text())) return std::nullopt;
  auto path = folder_ / id.text() / name.text();
  const auto opened = fs::open_path(path, O_PATH);
  struct stat st {};
  if (!opened || ::fstat(opened->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path;
}

std::expected<contract::FileRef, PutError> Files::put_base64(const contract::FileName& name,
                                                             std::string_view base64) const {
  static const int ready = sodium_init();
  if (ready < 0) std::abort();
  const auto invalid = [&] {
    return std::unexpected(PutError::invalid(name.text() + ": not valid base64"));
  };
  // Padding may only close the text, and the text is whole groups: then every
  // slice but the last decodes on its own exactly as the whole text would.
  if (base64.size() % 4 != 0) return invalid();
  const auto pad = base64.find('=');
  if (pad != std::string_view::npos && pad + 2 < base64.size()) return invalid();
  if (!is_plain_name(name.text()) || !fits_a_folder_entry(name.text())) {
    return std::unexpected(PutError::invalid(name.text() + ": not a plain file name"));
  }

  sweep(folder_, true);
  auto temp = TempFile::create(folder_ / kIncoming);
  if (!temp) return std::unexpected(PutError::from_io(std::move(temp.error())));
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) std::abort();
  std::string bytes(kSliceChars / 4 * 3, '\0');
  for (std::size_t at = 0; at < base64.size(); at += kSliceChars) {
    const std::string_view slice = base64.substr(at, kSliceChars);
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                          slice.data(), slice.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
      return invalid();
    }
    const std::string_view decoded(bytes.data(), length);
    if (EVP_DigestUpdate(digest.get(), decoded.data(), decoded.size()) != 1) std::abort();
    if (auto written = temp->write(decoded); !written) {
      return std::unexpected(PutError::from_io(std::move(written.error())));
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> sum{};
  unsigned int sum_length = 0;
  if (EVP_DigestFinal_ex(digest.get(), sum.data(), &sum_length) != 1) std::abort();
  auto id = contract::FileRefId::try_from(hex(sum.data(), sum_length));
  if (!id) std::abort();
  const auto target = folder_ / id->text() / name.text();
  if (!anything_at(target)) {
    if (auto placed = temp->finish(target); !placed) {
      return std::unexpected(PutError::from_io(std::move(placed.error())));
    }
  }
  return contract::FileRef{.id = std::move(*id), .name = name};
}

std::optional<std::string> decode_base64(std::string_view text) {
  static const int ready = sodium_init();
  if (ready < 0) std::abort();
  std::string bytes(text.size() / 4 * 3 + 1, '\0');
  std::size_t length = 0;
  // The original alphabet with padding, nothing ignored and no trailing
  // text allowed: libsodium then also refuses non-zero unused bits.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
  return hex(digest.data(), length);
}

}  // namespace quillow_server::files
