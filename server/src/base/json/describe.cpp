/*
 * Builds the texts of JSON decoding error messages. debug_quoted quotes a string with escapes, and
 * describe names a found Value by its kind and content. name_list joins expected names, which
 * unknown_field and unknown_variant use. invalid_type, invalid_value and invalid_length combine a
 * "found" text with an "expected" text.
 */
#include "json/describe.hpp"

#include <string>

#include "json/writer.hpp"
#include "text/hex.hpp"

namespace quillow_server::json {

namespace {

void append_hex_escape(std::string& out, unsigned code_point) {
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const auto digit = (code_point >> shift) & 0xFU;
    if (digit != 0 || started || shift == 0) {
      out += text::hex::digit(digit);
      started = true;
    }
  }
  out += '}';
}

}  // namespace

std::string debug_quoted(std::string_view s) {
  std::string out;
  // Two extra bytes cover the quotes. Escapes only make the string longer than this.
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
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
        // Remaining C0 controls and DEL become hex escapes. Bytes from 0x80 up otherwise pass
        // through unchanged, so multi-byte UTF-8 stays readable.
        if (byte < 0x20 || byte == 0x7F) {
          append_hex_escape(out, byte);
        } else if (byte == 0xC2 && i + 1 < s.size() &&
                   static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
          // U+0080 to U+009F, the C1 controls, are two bytes in UTF-8: C2 80 to C2 9F.
          append_hex_escape(out, static_cast<unsigned char>(s[i + 1]));
          // Skips the continuation byte, which the escape above already consumed.
          ++i;
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_string(std::string_view s) {
  return "string " + debug_quoted(s);
}

std::string describe_integer(std::int64_t v) {
  return "integer `" + std::to_string(v) + "`";
}
std::string describe_unsigned(std::uint64_t v) {
  return "integer `" + std::to_string(v) + "`";
}
std::string describe_float(double v) {
  return "floating point `" + f64_text(v) + "`";
}

// Turns the value's kind into a message fragment. For example, an integer 5 gives "integer `5`"
// and the string a"b gives "string "a\"b"". Arrays and objects are named only by kind, not by
// content.
std::string describe(const Value& found) {
  switch (found.kind()) {
    case Value::Kind::null:
      return std::string(found_null);
    case Value::Kind::boolean:
      return found.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::integer:
      return describe_integer(*found.as_i64());
    case Value::Kind::unsigned_integer:
      return describe_unsigned(*found.as_u64());
    case Value::Kind::floating:
      return describe_float(found.as_float());
    case Value::Kind::string:
      return describe_string(found.as_string());
    case Value::Kind::array:
      return std::string(found_sequence);
    case Value::Kind::object:
      return std::string(found_map);
  }
  // Reached only for a kind value outside the listed enumerators, and gives an empty text.
  return {};
}

// One name gives `a`, two give `a` or `b`, and three or more give "one of `a`, `b`, `c`". No names
// give an empty string.
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  auto quoted = [&](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else if (names.size() > 2) {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string name_list(std::initializer_list<std::string_view> names) {
  // The span views the initializer list's storage, which lives until this call returns.
  return name_list(std::span<const std::string_view>(names.begin(), names.size()));
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  // For example, length 3 with expected "2 elements in sequence" gives "invalid length 3, expected
  // 2 elements in sequence".
  std::string out = "invalid length " + std::to_string(length) + ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}

std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out += name;
  out += '`';
  return out;
}

std::string unknown_field(std::string_view name, std::span<const std::string_view> declared) {
  std::string out = "unknown field `";
  out += name;
  out += '`';
  // An empty declared list gives a fixed phrase instead of the empty text name_list would return.
  if (declared.empty()) {
    out += ", there are no fields";
  } else {
    out += ", expected ";
    out += name_list(declared);
  }
  return out;
}

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  std::string out = "unknown variant `";
  out += word;
  out += '`';
  if (words.empty()) {
    out += ", there are no variants";
  } else {
    out += ", expected ";
    out += name_list(words);
  }
  return out;
}

std::string struct_text(std::string_view name) {
  std::string out = "struct ";
  out += name;
  return out;
}

std::string struct_array_text(std::string_view name, std::size_t members) {
  // For example, ("Point", 2) gives "struct Point with 2 elements", and 1 gives the singular
  // "element".
  return struct_text(name) + " with " + std::to_string(members) +
         (members == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t count) {
  // For example, 1 gives "1 element in sequence" and 0 gives "0 elements in sequence".
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace quillow_server::json
