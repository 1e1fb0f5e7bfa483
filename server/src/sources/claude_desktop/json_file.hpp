#pragma once

// Reading one of Claude Desktop's JSON files into a record, with the one error
// type every reader of Claude Desktop's folder reports.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "claude_desktop/schema.hpp"

namespace quillow_server::claude_desktop::json_file {

struct ReadError {
  // The file could not be read: no permission, a folder at the path, text
  // that is not UTF-8, ... `code` is the kind, `text` the full message. A copy
  // keeps both.
  struct Io {
    std::error_code code;
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The file's content does not fit: "{path}: {reader message}", or "{path}
  // is missing" for a file that must exist.
  struct Format {
    std::string text;
    friend bool operator==(const Format&, const Format&) = default;
  };

  std::variant<Io, Format> error;

  static ReadError io(std::error_code code, std::string text) {
    return ReadError{Io{code, std::move(text)}};
  }
  static ReadError format(std::string text) { return ReadError{Format{std::move(text)}}; }

  bool is_io() const { return std::holds_alternative<Io>(error); }
  bool is_format() const { return std::holds_alternative<Format>(error); }
  const std::string& text() const {
    return is_io() ? std::get<Io>(error).text : std::get<Format>(error).text;
  }

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// The whole file as UTF-8 text (fs::read_file: a regular file of at most 64
// MiB, opened without blocking); none when the file does not exist. Every
// other failure (a folder at the path, no permission, a FIFO or device, a
// larger file, invalid UTF-8) is an `Io` error with fs's text for it
// ("Permission denied (os error 13)", "stream did not contain valid UTF-8").
// Blocks on the read.
std::expected<std::optional<std::string>, ReadError> read_text(const std::filesystem::path& path);

// The file read as record T (one JSON value, then only white space): none when
// the file does not exist; `Io` when it cannot be read; `Format` with "{path}:
// {reader message}" when it does not fit. Blocks on the read.
template <class T>
std::expected<std::optional<T>, ReadError> read(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!text->has_value()) return std::optional<T>();
  auto record = schema::read<T>(**text);
  if (!record)
    return std::unexpected(ReadError::format(path.string() + ": " + record.error().text()));
  return std::optional<T>(std::move(*record));
}

}  // namespace quillow_server::claude_desktop::json_file
