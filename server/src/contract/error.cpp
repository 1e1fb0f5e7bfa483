#include "contract/error.hpp"

#include <cstdint>

namespace quillow_server::contract::error {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_hex_escape(std::string& out, std::uint32_t code_point) {
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const auto digit = (code_point >> shift) & 0xFU;
    if (digit != 0 || started || shift == 0) {
      out += kHex[digit];
      started = true;
    }
  }
  out += '}';
}

}  // namespace

std::string ConversionError::debug() const {
  std::string out;
  out.reserve(text_.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text_[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          append_hex_escape(out, byte);
        } else if (byte == 0xC2 && i + 1 < text_.size() &&
                   static_cast<unsigned char>(text_[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text_[i + 1]) <= 0x9F) {
          // U+0080 to U+009F, the C1 controls, are two bytes in UTF-8: C2 80 to C2 9F.
          append_hex_escape(out, static_cast<unsigned char>(text_[i + 1]));
          // Skips the continuation byte, which the escape above already stands for.
          ++i;
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quillow_server::contract::error
