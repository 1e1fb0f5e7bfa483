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

#include "fs/write_atomically.hpp"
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

// A temporary file in `folder`, removed on destruction unless released.
class TempFile {
 public:
  static std::expected<TempFile, json_store::IoError> create(const std::filesystem::path& folder) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
      return std::unexpected(
          json_store::IoError::from_errno(made.value(), json_store::at_path(folder.string())));
    std::string name = (folder / ".tmpXXXXXX").string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return std::unexpected(json_store::IoError::from_errno(error, json_store::at_path(name)));
    }
    // Held until the rename: the clearing of stale temporaries passes over
    // a locked one, however long the upload takes.
    ::flock(fd, LOCK_EX);
    return TempFile(fd, std::filesystem::path(buffer.data()));
  }
  TempFile(TempFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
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
    std::error_code made;
    std::filesystem::create_directories(target.parent_path(), made);
    if (made) {
      return std::unexpected(json_store::IoError::from_errno(
          made.value(), json_store::at_path(target.parent_path().string())));
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) return failure(errno);
    path_.clear();
    return {};
  }

 private:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  std::unexpected<json_store::IoError> failure(int error) const {
    return std::unexpected(
        json_store::IoError::from_errno(error, json_store::at_path(path_.string())));
  }
  int fd_;
  std::filesystem::path path_;
};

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
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (auto written = fs::write_atomically(target, *bytes); !written) {
      return std::unexpected(PutError::from_io(std::move(written.error())));
    }
  }
  return contract::FileRef{.id = std::move(*id), .name = name};
}

std::optional<std::filesystem::path> Files::existing(const contract::FileRef& ref) const {
  const contract::FileRefId& id = ref.id;
  const contract::FileName& name = ref.name;
  if (!is_plain_name(id.text()) || !is_plain_name(name.text())) return std::nullopt;
  auto path = folder_ / id.text() / name.text();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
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

  auto temp = TempFile::create(folder_);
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
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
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
