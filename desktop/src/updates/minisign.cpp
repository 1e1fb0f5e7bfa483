/*
 * Parses minisign public keys and signature files and checks a release against them with
 * libsodium. The public key arrives as Base64 of its two-line text, so it is decoded twice: once
 * as a whole, and again for its key line. The signature text comes already decoded, and only its
 * second and fourth lines are Base64 here. Both parsers slice fixed-size binary lines into a key
 * id plus key or signature bytes. verify needs both results: it matches key ids, checks the file
 * signature and then the global signature.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillow_desktop::updates {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Splits on "\n" and drops one trailing "\r" per line; a final newline adds no empty line. So
// "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}. The views point into `text`,
// which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes; each caller passes a slice whose length was checked beforehand.
template <std::size_t N>
void take(std::array<unsigned char, N>& into, std::string_view from) {
  std::memcpy(into.data(), from.data(), N);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library cannot start"));
  // Every 4 characters decode to at most 3 bytes, and 3 more bytes give slack; the real length
  // comes back in `length`.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, and `end` must reach the end of the input, so trailing junk after
  // valid Base64 is rejected rather than dropped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(std::string("not Base64"));
  bytes.resize(length);
  return bytes;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text) {
  const auto text = decode_base64(base64_text);
  if (!text) return std::unexpected("the public key is " + text.error());
  const auto lines = lines_of(*text);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
    return std::unexpected(std::string("the public key is not a comment line and a key line"));
  const auto key = decode_base64(lines[1]);
  if (!key) return std::unexpected("the public key's key line is " + key.error());
  // The 42 bytes are the 2-byte algorithm "Ed", the 8-byte key id and the 32-byte Ed25519 key,
  // which the takes below slice at offsets 2 and 10.
  if (key->size() != 42) return std::unexpected(std::string("the public key has the wrong length"));
  if (!key->starts_with("Ed"))
    return std::unexpected(std::string("the public key is not an Ed25519 key"));
  PublicKey parsed;
  take(parsed.key_id, std::string_view(*key).substr(2, 8));
  take(parsed.key, std::string_view(*key).substr(10, 32));
  return parsed;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix))
    return std::unexpected(std::string("the signature is not in minisign's four-line form"));
  const auto main = decode_base64(lines[1]);
  if (!main) return std::unexpected("the signature line is " + main.error());
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, sliced at
  // offsets 2 and 10 below.
  if (main->size() != 74) return std::unexpected(std::string("the signature has the wrong length"));
  Signature parsed;
  if (main->starts_with("ED")) {
    parsed.prehashed = true;
  } else if (!main->starts_with("Ed")) {
    return std::unexpected(std::string("the signature's algorithm is unknown"));
  }
  take(parsed.key_id, std::string_view(*main).substr(2, 8));
  take(parsed.signature, std::string_view(*main).substr(10, 64));
  // Only the text after the prefix is kept, because the global signature is checked against that
  // text alone.
  parsed.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  const auto global = decode_base64(lines[3]);
  if (!global) return std::unexpected("the global signature is " + global.error());
  if (global->size() != 64)
    return std::unexpected(std::string("the global signature has the wrong length"));
  take(parsed.global_signature, *global);
  return parsed;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data) {
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library cannot start"));
  // Compared before any cryptography, so a file signed with a different key fails with its own
  // message rather than a generic verification failure.
  if (key.key_id != signature.key_id)
    return std::unexpected(std::string("the release is signed with another key"));
  // crypto_generichash_BYTES_MAX is 64, so a prehashed file is reduced to its 64-byte BLAKE2b hash
  // before the Ed25519 check.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_length = data.size();
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), message, message_length, nullptr, 0);
    message = hash.data();
    message_length = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_length,
                                  key.key.data()) != 0)
    return std::unexpected(std::string("the release's signature does not verify"));
  // Built from the same signature bytes that were just checked, so the trusted comment is bound to
  // this exact signature.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return std::unexpected(std::string("the signature's trusted comment does not verify"));
  return {};
}

}  // namespace quillow_desktop::updates
