/*
 * Builds the texts of JSON decoding errors. describe turns a parsed Value into a phrase naming its
 * kind and, for scalars, its value; the invalid_*, field, variant and length helpers wrap such
 * phrases and lists of expected names into whole messages. Each function returns a new string and
 * keeps no state.
 */
#include "json/describe.hpp"

#include <string>

#include "json/writer.hpp"

namespace quillow_server::json {

std::string describe_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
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
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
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

// Arrays and objects are named by found_sequence or found_map alone, without their contents. The
// final return is reached only for a kind outside the enumeration.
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
  return {};
}

// One name gives "`a`", two give "`a` or `b`", three or more give "one of `a`, `b`, `c`"; an empty
// list gives an empty string.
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
  // With no declared fields the message says so, since name_list would leave nothing after
  // "expected".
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

// struct_array_text("Point", 1) gives "struct Point with 1 element"; any other count, 0 included,
// takes "elements".
std::string struct_array_text(std::string_view name, std::size_t members) {
  return struct_text(name) + " with " + std::to_string(members) +
         (members == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace quillow_server::json
