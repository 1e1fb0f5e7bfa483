#pragma once

// UUIDs as JSON reads and writes them.
//
// Reading accepts four forms, hexadecimal digits in either case:
//   32 digits without hyphens;
//   8-4-4-4-12 digits joined by "-" (36 characters);
//   that form between "{" and "}" (38);
//   that form after the prefix "urn:uuid:", its letters in either case (45).
// Any other text fails with "UUID parsing failed: " and the first fault found,
// checked in this order:
//   "invalid character: found `c` at i" (i counts characters from 1 over the
//     whole text, the braces or prefix included) for the first character that
//     is neither a hexadecimal digit nor "-";
//   "invalid length: found n" (n bytes) when there is no hyphen in a text
//     without braces or prefix;
//   "invalid group count: expected 5, found g" when the hyphens do not make
//     five groups;
//   "invalid group length in group k: expected e, found n" (k from 0) for the
//     first group of the wrong length.
// Writing always gives 36 lower-case characters.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace quillow_server::json {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero).
  Uuid() = default;
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // Reads one of the four forms; the error is the whole text
  // ("UUID parsing failed: invalid length: found 35").
  static std::expected<Uuid, std::string> parse(std::string_view text);

  // A random version-4 UUID (libsodium's randombytes_buf; never blocks once
  // libsodium is initialised, which this call makes sure of).
  static Uuid random_v4();

  // 36 lower-case characters, 8-4-4-4-12.
  std::string to_string() const;
  // Appends those 36 characters; write_quoted between double quotes (the
  // JSON string, which needs no escape).
  void write(std::string& out) const;
  void write_quoted(std::string& out) const;

  const Bytes& bytes() const { return bytes_; }

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace quillow_server::json

template <>
struct std::hash<quillow_server::json::Uuid> {
  std::size_t operator()(const quillow_server::json::Uuid& u) const noexcept;
};
