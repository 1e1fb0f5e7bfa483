#include "message_search/finder.hpp"

#include <array>
#include <utility>

namespace quillow_server::message_search {
namespace {

// Bytes roughly from the most to the least frequent in transcripts (JSON
// punctuation, English prose, code); bytes not listed are rarer than all.
constexpr std::string_view kByFrequency =
    " e\"tao:,insrhldcu{}mpfgwy.b_0v1k2-x/\\3j49q5678z\n()=;[]<>'T*SACEIRNOLDMP#&!?|+";

int commonness(unsigned char b) {
  const std::size_t at = kByFrequency.find(static_cast<char>(b));
  return at == std::string_view::npos ? -1 : static_cast<int>(kByFrequency.size() - at);
}

}  // namespace

Finder::Finder(std::string term) : term_(std::move(term)) {
  if (term_.size() < 2) return;
  // The two rarest bytes (distinct positions; the earlier first on ties).
  first_ = 0;
  for (std::size_t i = 1; i < term_.size(); ++i) {
    if (commonness(static_cast<unsigned char>(term_[i])) <
        commonness(static_cast<unsigned char>(term_[first_])))
      first_ = i;
  }
  second_ = first_ == 0 ? 1 : 0;
  for (std::size_t i = 0; i < term_.size(); ++i) {
    if (i == first_) continue;
    if (commonness(static_cast<unsigned char>(term_[i])) <
        commonness(static_cast<unsigned char>(term_[second_])))
      second_ = i;
  }
}

}  // namespace quillow_server::message_search
