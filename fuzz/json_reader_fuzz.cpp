// Fuzz target for the JSON reader: any input must either read or fail with a
// positioned error, never crash or read outside its buffer; what reads must
// write back and read again to the same value; skipping and record reading
// must hold up on the same input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace {

namespace json = quillow_server::json;

constexpr json::Field kFields[] = {{"a", json::Presence::required},
                                   {"b", json::Presence::nullable},
                                   {"c", json::Presence::optional_list}};
constexpr json::RecordShape kShape{.name = "R", .fields = kFields, .array_form = true};
constexpr std::string_view kWords[] = {"x", "y"};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that reading one byte too far is seen by ASan.
  const std::string buffer(reinterpret_cast<const char*>(data), size);
  const std::string_view text(buffer);

  auto value = json::parse(text);
  if (value) {
    auto compact = json::parse(json::to_compact(*value));
    check(compact.has_value() && *compact == *value);
    auto pretty = json::parse(json::to_pretty(*value));
    check(pretty.has_value() && *pretty == *value);
    json::Reader skipper(text);
    check(skipper.skip_value().has_value() && skipper.finish().has_value());
  } else {
    check(value.error().position.has_value());
  }

  json::Reader skipper(text);
  (void)skipper.skip_value();

  auto record = json::read_document(text, [](json::TextSource& s) {
    return s.read_record(kShape, [](auto& m, std::size_t field) -> json::Status {
      if (field == 2) {
        return m.read_list([](auto& e, std::size_t) { return json::status(e.read_enum(kWords)); });
      }
      return json::status(m.read_value());
    });
  });
  if (!record) check(record.error().position.has_value());
  if (value) {
    json::ValueSource source(*value);
    (void)source.read_record(kShape,
                             [](auto& m, std::size_t) { return json::status(m.read_value()); });
  }
  return 0;
}
