#pragma once

// The error of a failed conversion of text into a validated string.

#include <string>
#include <utility>

namespace quillow_server::contract::error {

// Says why a text is not a value of a validated-string type ("longer than 100
// characters", "doesn't match pattern \"...\""). The conversions only ever
// produce fixed texts. Callers turn it into their own error (a reader's error,
// a 400 answer); nothing is logged when one is made.
class ConversionError {
 public:
  explicit ConversionError(std::string text) : text_(std::move(text)) {}

  // The display form: the message itself, as users and peers see it.
  const std::string& text() const { return text_; }

  // The debug form for fatal internal error messages: the message as a quoted
  // string literal, with a backslash before every `"` and `\`, and control
  // characters escaped (\t, \r, \n, \0, others as \u{hex}).
  std::string debug() const;

  friend bool operator==(const ConversionError&, const ConversionError&) = default;

 private:
  std::string text_;
};

}  // namespace quillow_server::contract::error
