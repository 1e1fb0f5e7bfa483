#pragma once

// Verifying a release against the built-in public key, in minisign's format.
//
// The public key is given as Base64 of minisign's two-line public-key text
// ("untrusted comment: ..." and a line of Base64 that decodes to "Ed", an
// 8-byte key id and the 32-byte Ed25519 key). A signature file has four
// lines: an untrusted comment; Base64 of the algorithm ("Ed": the signature
// covers the file itself, "ED": it covers the file's BLAKE2b-512 hash), the
// key id and the 64-byte signature; "trusted comment: " and its text; and
// Base64 of a second signature over the first one followed by the trusted
// comment's text, which is what makes that comment trustworthy.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillow_desktop::updates {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Reads the key from Base64 of its two-line text. Errors name what is wrong
// (not Base64, not two lines, wrong length or algorithm).
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text);

// Reads a signature file's text (not Base64 of it).
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Succeeds only when the key ids match, the signature covers `data` and the
// global signature covers the signature and its trusted comment.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data);

// The bytes that Base64 `text` (standard alphabet, with padding) encodes.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace quillow_desktop::updates
