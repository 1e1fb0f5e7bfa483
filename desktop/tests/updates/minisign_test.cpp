/*
 * Tests the minisign reader: parse_public_key takes the Base64 of a whole public-key file,
 * parse_signature takes a signature file's text, and verify checks release bytes against both. The
 * refusal tables build key and signature forms by hand. The Verify fixture makes real keys and
 * signatures with the minisign command, so acceptance is proved against the tool's own output.
 * Errors are compared as exact strings.
 */
#include "updates/minisign.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signing.hpp"
#include "testing/temp_dir.hpp"

namespace quillow_desktop::updates {
namespace {

using testing::base64;

// A key line: "Ed" or another algorithm, an 8-byte id and 32 key bytes.
std::string key_line(const std::string& algorithm, std::size_t key_bytes = 32) {
  // The 2-byte algorithm tag is followed by 8 bytes of 0x11 for the id and key_bytes bytes of
  // 0x22, so the default line holds 42 bytes. Tests read key_id[0] as 0x11 and key[31] as 0x22 to
  // see that the fields split at the right offsets.
  return base64(algorithm + std::string(8, '\x11') + std::string(key_bytes, '\x22'));
}

TEST(PublicKey, ReadsMinisignsTwoLineForm) {
  // With and without the colon after "public key": both are minisign's.
  for (const std::string comment : {"untrusted comment: minisign public key: 1111111111111111",
                                    "untrusted comment: minisign public key 1111111111111111"}) {
    // The whole two-line text, trailing newline included, is Base64-encoded once more, because the
    // parser takes the file in that wrapped form.
    const auto key = parse_public_key(base64(comment + "\n" + key_line("Ed") + "\n"));
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->key_id[0], 0x11);
    EXPECT_EQ(key->key[31], 0x22);
  }
}

TEST(PublicKey, RefusesOtherForms) {
  const std::string comment = "untrusted comment: minisign public key\n";
  struct Case {
    std::string base64_text;
    std::string error;
  };
  // The cases are, in order: text that is not Base64, a single line, three lines, a first line
  // without "untrusted comment:", a key line that is not Base64, a 41-byte key line, and an "ED"
  // tag, which is refused as not Ed25519 where the key lines here carry "Ed".
  const std::vector<Case> cases = {
      {"not base64!", "the public key is not Base64"},
      {base64(key_line("Ed")), "the public key is not a comment line and a key line"},
      {base64(comment + key_line("Ed") + "\n" + key_line("Ed") + "\n"),
       "the public key is not a comment line and a key line"},
      {base64("comment: x\n" + key_line("Ed") + "\n"),
       "the public key is not a comment line and a key line"},
      {base64(comment + "@@@\n"), "the public key's key line is not Base64"},
      {base64(comment + key_line("Ed", 31) + "\n"), "the public key has the wrong length"},
      {base64(comment + key_line("ED") + "\n"), "the public key is not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    const auto key = parse_public_key(c.base64_text);
    ASSERT_FALSE(key) << c.error;
    EXPECT_EQ(key.error(), c.error);
  }
}

TEST(Signature, RefusesOtherForms) {
  const std::string untrusted = "untrusted comment: x\n";
  // A well-formed signature line holds 2 + 8 + 64 = 74 bytes tagged "ED", and the global signature
  // holds 64 bytes. Each case spoils one part of the four-line form.
  const std::string line = base64("ED" + std::string(8, 'i') + std::string(64, 's'));
  const std::string global = base64(std::string(64, 'g'));
  struct Case {
    std::string text;
    std::string error;
  };
  // The lines must be the untrusted comment, the signature, a line starting "trusted comment:" and
  // the global signature, so "comment: t" in the third slot fails the form check. "ED" with 72
  // bytes fails on length, while "Xx" at the right 74 bytes fails only on its algorithm.
  const std::vector<Case> cases = {
      {untrusted + line + "\n", "the signature is not in minisign's four-line form"},
      {untrusted + line + "\ncomment: t\n" + global + "\n",
       "the signature is not in minisign's four-line form"},
      {untrusted + "%%\ntrusted comment: t\n" + global + "\n", "the signature line is not Base64"},
      {untrusted + base64("ED" + std::string(70, 's')) + "\ntrusted comment: t\n" + global + "\n",
       "the signature has the wrong length"},
      {untrusted + base64("Xx" + std::string(72, 's')) + "\ntrusted comment: t\n" + global + "\n",
       "the signature's algorithm is unknown"},
      {untrusted + line + "\ntrusted comment: t\n" + base64("short") + "\n",
       "the global signature has the wrong length"},
  };
  for (const auto& c : cases) {
    const auto signature = parse_signature(c.text);
    ASSERT_FALSE(signature) << c.error;
    EXPECT_EQ(signature.error(), c.error);
  }
}

// Signatures made by minisign itself over a small release file.
class Verify : public ::testing::Test {
 protected:
  // Two key pairs are made for each test so that signatures from one can be checked under the
  // other. The release file holds data_, and the same bytes are handed to verify directly.
  void SetUp() override {
    key_ = testing::make_key_pair(dir_.path(), "release");
    other_ = testing::make_key_pair(dir_.path(), "other");
    release_ = dir_.write("release.bin", data_);
  }
  // Parses and records any failure on the running test; meant for inputs expected to be valid.
  PublicKey key(const testing::KeyPair& pair) {
    auto parsed = parse_public_key(pair.public_base64);
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }
  Signature signature(const std::string& text) {
    auto parsed = parse_signature(text);
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }

  quillow_testing::TempDir dir_;
  const std::string data_ = "#!/bin/sh\necho release 0.6.1\n";
  testing::KeyPair key_, other_;
  std::filesystem::path release_;
};

// minisign signs prehashed by default and legacy with -l. The parsed signature reports which kind
// it is through prehashed, and both kinds verify over the same data.
TEST_F(Verify, AcceptsPrehashedAndLegacySignatures) {
  for (const bool legacy : {false, true}) {
    const auto sig = signature(testing::sign(key_, release_, legacy, "version:0.6.1"));
    EXPECT_EQ(sig.prehashed, !legacy);
    EXPECT_EQ(sig.trusted_comment, "version:0.6.1");
    EXPECT_TRUE(verify(key(key_), sig, data_)) << (legacy ? "legacy" : "prehashed");
  }
}

TEST_F(Verify, RefusesChangedDataAnotherKeyAndAChangedTrustedComment) {
  for (const bool legacy : {false, true}) {
    const auto text = testing::sign(key_, release_, legacy, "version:0.6.1");
    // Flipping the low bit of byte 5 changes one byte of the release. The key ids still agree, and
    // the message is the one for a failed signature.
    auto flipped = data_;
    flipped[5] ^= 0x01;
    EXPECT_EQ(verify(key(key_), signature(text), flipped).error(),
              "the release's signature does not verify");
    // A different key pair has its own key id, and the message names the other key rather than a
    // failed signature.
    EXPECT_EQ(verify(key(other_), signature(text), data_).error(),
              "the release is signed with another key");

    // Only the trusted comment is altered while the release bytes stay intact, so the refusal
    // shows that the global signature covers the comment.
    auto forged = signature(text);
    forged.trusted_comment = "version:9.9.9";
    EXPECT_EQ(verify(key(key_), forged, data_).error(),
              "the signature's trusted comment does not verify");
  }
}

TEST_F(Verify, RefusesAnotherKeyWithTheSameId) {
  // A key id is only a label: the signature must verify under the key itself.
  auto impostor = key(other_);
  // Copying the id lets the impostor pass any comparison of ids, so the refusal can come only from
  // checking the signature under the key's own bytes.
  impostor.key_id = key(key_).key_id;
  const auto sig = signature(testing::sign(key_, release_));
  EXPECT_EQ(verify(impostor, sig, data_).error(), "the release's signature does not verify");
}

}  // namespace
}  // namespace quillow_desktop::updates
