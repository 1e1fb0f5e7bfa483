#pragma once

// The three outcomes a store operation reports apart from success: the input
// was refused (with the text the user sees; answered 400), the record asked
// for does not exist (404), or the disk failed (500).

#include <string>
#include <utility>

#include "json_store/io_error.hpp"

namespace quillow_server::json_store {

struct StoreError {
  enum class Kind { refused, missing, io };
  Kind kind = Kind::io;
  std::string text;  // kind refused: the refusal ("shorter than 1 characters")
  IoError io;        // kind io

  static StoreError refused(std::string text) { return {Kind::refused, std::move(text), {}}; }
  static StoreError missing() { return {Kind::missing, {}, {}}; }
  static StoreError from_io(IoError error) { return {Kind::io, {}, std::move(error)}; }

  friend bool operator==(const StoreError&, const StoreError&) = default;
};

}  // namespace quillow_server::json_store
