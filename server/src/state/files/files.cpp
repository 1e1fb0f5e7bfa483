#include "files/files.hpp"

#include <limits.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>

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
  if (!path_guard::is_plain_component(id->text()) || !path_guard::is_plain_component(name.text())) {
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
  if (!path_guard::is_plain_component(id.text()) || !path_guard::is_plain_component(name.text())) {
    return std::nullopt;
  }
  auto path = folder_ / id.text() / name.text();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path;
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
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace quillow_server::files
