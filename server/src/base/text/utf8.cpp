#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillow_server::text::utf8 {
namespace {

// The well-formed sequences of the Unicode standard (table 3-7): the lead
// byte decides the length and the range its second byte must lie in; every
// later byte is a plain continuation byte.
struct Lead {
  std::uint8_t length = 0;  // 0: the byte cannot start a sequence
  std::uint8_t low = 0x80;  // the second byte's range
  std::uint8_t high = 0xBF;
};

Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

// How many bytes from `at` belong to the sequence the lead byte starts: its
// full length when well-formed, else the length of its longest well-formed
// beginning (at least 1) and `complete` false.
std::size_t sequence_at(std::string_view text, std::size_t at, bool& complete) {
  const auto b = static_cast<unsigned char>(text[at]);
  const Lead lead = lead_of(b);
  complete = false;
  if (lead.length == 0) return 1;
  if (lead.length == 1) {
    complete = true;
    return 1;
  }
  std::size_t taken = 1;
  for (; taken < lead.length; ++taken) {
    if (at + taken >= text.size()) return taken;
    const auto c = static_cast<unsigned char>(text[at + taken]);
    const std::uint8_t low = taken == 1 ? lead.low : 0x80;
    const std::uint8_t high = taken == 1 ? lead.high : 0xBF;
    if (c < low || c > high) return taken;
  }
  complete = true;
  return taken;
}

}  // namespace

bool is_valid(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Short ASCII texts (member names, ids, times) are most of the calls: two
  // overlapping words answer them.
  if (n >= 8 && n <= 16) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    if (((head | tail) & 0x8080808080808080u) == 0) return true;
  }
#if defined(__SSE2__)
  if (n > 16 && n <= 64) {
    __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    for (std::size_t k = 0; k + 16 <= n; k += 16)
      any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
    if (_mm_movemask_epi8(any) == 0) return true;
  }
#endif
  std::size_t i = 0;
  while (i < n) {
    // ASCII is checked in bulk: the texts read from transcripts are long and
    // mostly ASCII, and their member names short.
#if defined(__SSE2__)
    while (n - i >= 64) {
      const auto* p = reinterpret_cast<const __m128i*>(s + i);
      const __m128i any =
          _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
    if (n - i >= 16 &&
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) == 0) {
      i += 16;
      continue;
    }
#endif
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xe0) == 0xc0) {
      if (c < 0xc2) return false;
      len = 2;
      cp = c & 0x1fu;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0fu;
    } else if ((c & 0xf8) == 0xf0 && c <= 0xf4) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char b = s[i + k];
      if ((b & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3fu);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return false;
    if (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) return false;
    i += len;
  }
  return true;
}

Decoded decode(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return {b, 1, true};
  bool complete = false;
  const std::size_t length = sequence_at(text, at, complete);
  if (!complete) return {b, 1, false};
  char32_t c = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < length; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {c, static_cast<std::uint8_t>(length), true};
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    const auto b = static_cast<unsigned char>(text[at]);
    at += b < 0x80 ? 1 : decode(text, at).length;
  }
  return n;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Copy the longest ASCII or well-formed stretch in one go.
    const std::size_t start = at;
    bool complete = true;
    while (at < bytes.size()) {
      if (static_cast<unsigned char>(bytes[at]) < 0x80) {
        ++at;
        continue;
      }
      const std::size_t length = sequence_at(bytes, at, complete);
      if (!complete) {
        out.append(bytes.substr(start, at - start));
        out.append("\xEF\xBF\xBD");
        at += length;
        break;
      }
      at += length;
    }
    if (complete) out.append(bytes.substr(start, at - start));
  }
  return out;
}

}  // namespace quillow_server::text::utf8
