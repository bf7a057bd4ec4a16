#include "support/text_util.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace morvane {

namespace {

std::vector<char32_t> decode_all(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(utf8_decode(text, pos));
  return out;
}

// The edit distance of two ASCII texts, `b` 1 to 64 bytes long, a column of the table at
// a time as bits (Myers, in Hyyrö's form for whole texts): bit i of `pv`/`mv` says the cell
// in row i + 1 is one more/less than the one above it; `score` follows the bottom row.
// `peq` holds, by character, the rows of `b` that hold it. The bottom row changes by at
// most one a column, so once it stands `limit` or more above the columns still to come the
// distance cannot come below `limit`: the walk stops and gives `limit`.
std::uint64_t ascii_distance(std::string_view a, std::size_t b_size, const std::uint64_t (&peq)[128],
                             std::uint64_t limit) {
  const std::uint64_t bottom = std::uint64_t{1} << (b_size - 1);
  std::uint64_t pv = ~std::uint64_t{0};
  std::uint64_t mv = 0;
  std::uint64_t score = b_size;
  std::uint64_t left = a.size();
  for (const char ch : a) {
    if (score >= limit + left) return limit;
    --left;
    const std::uint64_t eq = peq[static_cast<unsigned char>(ch)];
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    if ((ph & bottom) != 0) ++score;
    else if ((mh & bottom) != 0) --score;
    ph = ph << 1 | 1;  // the top row grows by one a column
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
  }
  return score;
}

}  // namespace

std::uint64_t edit_distance(std::string_view a, std::string_view b) {
  const auto ca = decode_all(a);
  const auto cb = decode_all(b);
  // Two rows of the table are enough: each cell needs only the row above.
  std::vector<std::uint64_t> prev(cb.size() + 1);
  std::vector<std::uint64_t> cur(cb.size() + 1);
  for (std::size_t j = 0; j <= cb.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= ca.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= cb.size(); ++j) {
      const std::uint64_t cost = ca[i - 1] == cb[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  return prev[cb.size()];
}

std::optional<std::uint64_t> edit_distance_below(std::string_view a, std::string_view b, std::uint64_t limit) {
  constexpr std::size_t kShort = 64;
  const bool ascii = utf8_ascii_prefix(a) == a.size() && utf8_ascii_prefix(b) == b.size();
  if (!ascii || a.size() > kShort || b.size() > kShort) {
    const std::uint64_t d = edit_distance(a, b);
    return d < limit ? std::optional<std::uint64_t>(d) : std::nullopt;
  }
  // One byte is one character here: the lengths bound the distance from below.
  const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap >= limit) return std::nullopt;
  if (b.empty()) return a.size() < limit ? std::optional<std::uint64_t>(a.size()) : std::nullopt;
  std::uint64_t peq[128] = {};
  for (std::size_t i = 0; i < b.size(); ++i) peq[static_cast<unsigned char>(b[i])] |= std::uint64_t{1} << i;
  const std::uint64_t d = ascii_distance(a, b.size(), peq, limit);
  return d < limit ? std::optional<std::uint64_t>(d) : std::nullopt;
}

DistanceBelow::DistanceBelow(std::string_view target) : target_(target) {
  bits_ = !target.empty() && target.size() <= 64 && utf8_ascii_prefix(target) == target.size();
  if (bits_)
    for (std::size_t i = 0; i < target.size(); ++i)
      rows_[static_cast<unsigned char>(target[i])] |= std::uint64_t{1} << i;
}

std::optional<std::uint64_t> DistanceBelow::operator()(std::string_view text, std::uint64_t limit) const {
  if (!bits_ || text.size() > 64) return edit_distance_below(text, target_, limit);
  // Every character of the text that the target does not hold takes an edit of its own (it
  // is replaced or dropped), whatever else the text holds: most candidates stop here, a few
  // characters in. A byte past ASCII sends the text the long way.
  std::uint64_t foreign = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128) return edit_distance_below(text, target_, limit);
    if (rows_[c] == 0 && ++foreign >= limit) return std::nullopt;
  }
  const std::size_t gap = text.size() > target_.size() ? text.size() - target_.size() : target_.size() - text.size();
  if (gap >= limit) return std::nullopt;
  const std::uint64_t d = ascii_distance(text, target_.size(), rows_, limit);
  return d < limit ? std::optional<std::uint64_t>(d) : std::nullopt;
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return true;
  const std::string lower_text = utf8_to_lower(text);
  const std::string lower_prefix = utf8_to_lower(prefix);
  return std::string_view(lower_text).starts_with(lower_prefix);
}

std::string trim_blanks(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string toml_quote(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace morvane
