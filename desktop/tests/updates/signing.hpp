#pragma once

// Release signing as a maker does it, with Debian's minisign: a key pair made
// for the test run and signatures over files.

#include <filesystem>
#include <string>

namespace quillow_desktop::updates::testing {

struct KeyPair {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  // Base64 of the public-key file: the form the build setting takes.
  std::string public_base64;
};

// A new key pair in `folder` under `name` (no password). Fails the test when
// minisign cannot make one.
KeyPair make_key_pair(const std::filesystem::path& folder, const std::string& name);

// The signature file's text for `file`: prehashed (minisign's default) or
// legacy.
std::string sign(const KeyPair& key, const std::filesystem::path& file, bool legacy = false,
                 const std::string& trusted_comment = "release");

// Base64 (standard, padded) of `bytes`.
std::string base64(const std::string& bytes);

// Hex SHA-256 of a file's content.
std::string sha256_of_file(const std::filesystem::path& file);

}  // namespace quillow_desktop::updates::testing
