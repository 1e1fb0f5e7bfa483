/*
 * Decodes form-encoded query text. query_parameters cuts the query into name and value pairs and
 * passes each part through form_decode, which turns '+' and percent escapes into bytes and then
 * repairs invalid UTF-8.
 */
#include "contract/query.hpp"

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace quillow_server::contract {
std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && text::hex::value(text[i + 1]) >= 0 &&
               text::hex::value(text[i + 2]) >= 0) {
      bytes +=
          static_cast<char>(text::hex::value(text[i + 1]) * 16 + text::hex::value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Each maximal invalid subpart becomes one U+FFFD, as the URL Standard's
  // UTF-8 decoder does.
  return text::utf8::lossy(bytes);
}

json::MemberList query_parameters(std::string_view query) {
  json::MemberList out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // Without '&' the rest is used up and the loop ends; "a=1&" leaves an empty query and yields
    // one parameter.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    out.emplace_back(form_decode(name), json::Value(form_decode(value)));
  }
  return out;
}

}  // namespace quillow_server::contract
