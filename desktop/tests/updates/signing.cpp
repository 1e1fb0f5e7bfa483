/*
 * Wraps the minisign command-line tool for tests. make_key_pair generates a passwordless key pair
 * in a folder and keeps the Base64 of the public file, and sign writes a ".minisig" beside the
 * file and returns its text. base64 and sha256_of_file use libsodium. Commands run through the
 * shell with their output discarded, and a nonzero exit adds a test failure without stopping the
 * test.
 */
#include "signing.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>
#include <cstdlib>

#include "testing/temp_dir.hpp"

namespace quillow_desktop::updates::testing {

namespace {

std::string shell_quoted(const std::filesystem::path& path) {
  // Wraps the path in single quotes so spaces and most shell characters pass through as one word.
  return "'" + path.string() + "'";
}

void run(const std::string& command) {
  // Output is thrown away, so only the status from std::system reports a failure.
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  if (status != 0) ADD_FAILURE() << "command failed (" << status << "): " << command;
}

}  // namespace

KeyPair make_key_pair(const std::filesystem::path& folder, const std::string& name) {
  // -G generates a pair, -f overwrites an existing pair and -W skips the password. public_base64
  // is filled only after minisign has written the file.
  KeyPair key{folder / (name + ".pub"), folder / (name + ".key"), ""};
  run(fmt::format("minisign -G -f -W -p {} -s {}", shell_quoted(key.public_file),
                  shell_quoted(key.secret_file)));
  key.public_base64 = base64(quillow_testing::read_file(key.public_file));
  return key;
}

std::string sign(const KeyPair& key, const std::filesystem::path& file, bool legacy,
                 const std::string& trusted_comment) {
  const auto signature = file.string() + ".minisig";
  // -l asks for a legacy signature, and an empty string keeps minisign's prehashed default. The
  // trusted comment goes into single quotes as given.
  run(fmt::format("minisign -S {} -s {} -m {} -x {} -t '{}'", legacy ? "-l" : "",
                  shell_quoted(key.secret_file), shell_quoted(file), shell_quoted(signature),
                  trusted_comment));
  return quillow_testing::read_file(signature);
}

std::string base64(const std::string& bytes) {
  // The encoded length counts the terminating zero that sodium_bin2base64 writes, so one byte is
  // trimmed afterwards. For 3 input bytes the length is 5, which leaves 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string sha256_of_file(const std::filesystem::path& file) {
  const auto bytes = quillow_testing::read_file(file);
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  // Each hash byte becomes two lowercase hex digits, 64 characters in all.
  for (const unsigned char b : hash)
    hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace quillow_desktop::updates::testing
