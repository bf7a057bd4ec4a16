/*
 * Converts between the editor's positions, which count UTF-16 units, and byte offsets in UTF-8
 * text, and finds the word under a cursor together with the full names it may stand for. Names
 * depend on the enclosing modules and the last global label, which ScopeState gathers by reading
 * lines from the top. ScopeIndex stores that state at regular marks, so a query reads only from
 * the nearest mark before its line, and falls back to the full read when the text's size differs.
 * The splitting helpers at the end also serve other sources.
 */
#include "lsp/text_position.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace morvane::lsp {
namespace {

// Code points above 0xFFFF take a surrogate pair in UTF-16.
std::size_t utf16_units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// The words `scope_at_position` and `word_at_position` look for: letters and digits of any
// script, '_' and '.'; unlike name characters, no '@', so "@name" selects "name".
bool is_word_char_of_position(char32_t c) { return c == U'_' || c == U'.' || is_alnum_char(c); }

// One decoded character and where it starts in its line.
struct LineChar {
  char32_t c;
  std::size_t byte;
};

// The loop relies on utf8_decode to move pos past the character it reads, so start must be saved
// first.
std::vector<LineChar> decode_line(std::string_view line) {
  std::vector<LineChar> chars;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    chars.push_back({utf8_decode(line, pos), start});
  }
  return chars;
}

// Calls `fn` with each line of `text` by the rule of nth_line, until it returns false.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  // Text that ends in a line feed has no empty line after it: "a\n" is one line, and empty text
  // has none.
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    // A carriage return is dropped only in front of a line feed; one at the very end of the text
    // stays part of the line.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!fn(line)) return;
    if (lf == std::string_view::npos) return;
    start = lf + 1;
  }
}

std::string_view trim_start_blanks(std::string_view text) { return text.substr(leading_white_space(text)); }

bool equals_ascii_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Gives `take` each word of `text` between white space, in order, until it answers false.
template <class Take>
void each_white_space_word(std::string_view text, Take take) {
  // The value npos means that no word is open at the moment.
  std::size_t word_start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_white_space_char(utf8_decode(text, pos))) {
      if (word_start != std::string_view::npos && !take(text.substr(word_start, start - word_start))) return;
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  // The last word has no white space behind it to close it, so it is handed over here.
  if (word_start != std::string_view::npos) take(text.substr(word_start));
}

// The first two words of `text` as white_space_words splits it (fewer when it has fewer),
// found without reading past the second.
struct FirstWords {
  std::string_view words[2];
  std::size_t count = 0;
};

FirstWords first_words(std::string_view text) {
  FirstWords out;
  each_white_space_word(text, [&](std::string_view word) {
    // Answering false at the second word is also what keeps the index inside the array of two.
    out.words[out.count++] = word;
    return out.count < 2;
  });
  return out;
}

// Module path and current global label as the lines read so far leave them.
struct ScopeState {
  // Open modules, outermost first; endmodule takes the last one off.
  std::vector<std::string> modules;
  // Empty until a global label is read, and again after each module boundary, so a local name
  // never attaches to a label of another module.
  std::string label;

  // The first column decides: a line starting with a blank or tab can only hold a module directive
  // of interest, any other starts with a name. The word count is tested first because front()
  // needs a line that is not empty.
  void read_line(std::string_view line) {
    line = line.substr(0, line.find(';'));
    const FirstWords words = first_words(line);
    if (words.count == 0) return;
    if (line.front() == ' ' || line.front() == '\t') {
      read_indented(words);
    } else {
      read_label_line(line);
    }
  }

  void read_indented(const FirstWords& words) {
    std::string_view first = words.words[0];
    while (!first.empty() && first.front() == '!') first.remove_prefix(1);
    const std::string keyword = utf8_to_lower(first);
    if (keyword == "module" || keyword == "library") {
      // A module directive without a name opens nothing and leaves the label as it is.
      if (words.count > 1) {
        modules.emplace_back(words.words[1]);
        label.clear();
      }
    } else if (keyword == "endmodule") {
      if (!modules.empty()) modules.pop_back();
      label.clear();
    }
  }

  // Takes the name up to the first blank, tab, colon or equals sign, then looks at what follows.
  // "main: nop" makes "main" the current label; "size equ 5" and "size = 5" define constants and
  // leave it alone, as do names starting with a dot, which are local to it.
  void read_label_line(std::string_view line) {
    const std::size_t end = std::min(line.find_first_of(" \t:="), line.size());
    const std::string_view name = line.substr(0, end);
    std::string_view rest = line.substr(end);
    while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    rest = trim_start_blanks(rest);
    bool constant = !rest.empty() && rest.front() == '=';
    if (!constant) {
      const FirstWords words = first_words(rest);
      constant = words.count != 0 && equals_ascii_ignore_case(words.words[0], "equ");
    }
    if (!name.empty() && name.front() != '.' && !constant) label = std::string(name);
  }

  std::string module_path() const {
    std::string path;
    for (const auto& m : modules) {
      if (!path.empty()) path += '.';
      path += m;
    }
    return path;
  }
};

}  // namespace

// Here n counts characters, not bytes; when the text has fewer, the units of all of it are
// returned.
std::size_t utf16_len_of_chars(std::string_view text, std::size_t n) {
  std::size_t units = 0;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) units += utf16_units(utf8_decode(text, pos));
  return units;
}

// An offset in the middle of a surrogate pair moves on to the end of that character: with a
// four-byte character first, u = 1 and u = 2 both give byte 4. The result therefore never splits a
// character.
std::size_t byte_offset_of_utf16(std::string_view text, std::size_t u) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (units >= u) return pos;
    units += utf16_units(utf8_decode(text, pos));
  }
  return text.size();
}

std::size_t byte_offset_of_position(std::string_view text, std::uint64_t line, std::uint64_t character) {
  std::size_t start = 0;
  for (std::uint64_t n = 0; n < line; ++n) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return text.size();
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  std::size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = text.size();
  return start + byte_offset_of_utf16(text.substr(start, end - start), character);
}

// A prefix that ends inside a character counts that character in full.
std::size_t utf16_len_of_prefix(std::string_view text, std::size_t b) {
  std::size_t units = 0;
  std::size_t pos = 0;
  const std::size_t end = std::min(b, text.size());
  while (pos < end) units += utf16_units(utf8_decode(text, pos));
  return units;
}

// Stays empty when the text has no line n; returning false stops the walk as soon as the line is
// found.
std::optional<std::string_view> nth_line(std::string_view text, std::uint32_t n) {
  std::optional<std::string_view> found;
  std::uint32_t index = 0;
  for_each_line(text, [&](std::string_view line) {
    if (index == n) {
      found = line;
      return false;
    }
    ++index;
    return true;
  });
  return found;
}

std::optional<std::string> word_at_position(std::string_view text, std::uint32_t line,
                                            std::uint32_t character) {
  const auto line_text = nth_line(text, line);
  if (!line_text) return std::nullopt;
  const auto chars = decode_line(*line_text);
  if (chars.empty()) return std::nullopt;
  const std::size_t n = chars.size();
  const std::size_t b = byte_offset_of_utf16(*line_text, character);
  const std::size_t c = utf8_char_index(*line_text, b);
  // A cursor behind the last character is moved onto it, so a word that ends the line is still
  // found.
  std::size_t d = c >= n ? n - 1 : c;
  if (!is_word_char_of_position(chars[d].c)) {
    // A cursor just behind a word counts as on it: in "loop:" character 4 is the colon, so the
    // search steps back to the "p" and selects "loop".
    if (d == 0) return std::nullopt;
    --d;
    if (!is_word_char_of_position(chars[d].c)) return std::nullopt;
  }
  while (d > 0 && is_word_char_of_position(chars[d - 1].c)) --d;
  std::size_t i = d;
  while (i < n && is_word_char_of_position(chars[i].c)) ++i;
  const std::size_t from = chars[d].byte;
  const std::size_t to = i < n ? chars[i].byte : line_text->size();
  return std::string(line_text->substr(from, to - from));
}

namespace {

// Lists the most specific name first. In module "m" under label "main", ".loop" gives
// "m.main.loop", "main.loop" and ".loop"; a plain "x" gives "m.x" and "x". The bare word comes
// last in either case.
std::vector<std::string> scope_candidates(const ScopeState& scope, std::string_view word) {
  const std::string module_path = scope.module_path();
  std::vector<std::string> candidates;
  auto add = [&](std::string candidate) {
    if (candidate.empty()) return;
    if (std::find(candidates.begin(), candidates.end(), candidate) != candidates.end()) return;
    candidates.push_back(std::move(candidate));
  };
  if (!word.empty() && word.front() == '.') {
    if (!module_path.empty() && !scope.label.empty()) add(module_path + "." + scope.label + std::string(word));
    if (!scope.label.empty()) add(scope.label + std::string(word));
  } else if (!module_path.empty()) {
    add(module_path + "." + std::string(word));
  }
  add(std::string(word));
  return candidates;
}

// Reads the lines of `text` up to and with line `line` into `scope`.
void read_scope_through(ScopeState& scope, std::string_view text, std::uint64_t line) {
  std::uint64_t index = 0;
  for_each_line(text, [&](std::string_view l) {
    scope.read_line(l);
    return index++ < line;
  });
}

}  // namespace

std::vector<std::string> scope_at_position(std::string_view text, std::uint32_t line,
                                           std::string_view word) {
  ScopeState scope;
  read_scope_through(scope, text, line);
  return scope_candidates(scope, word);
}

ScopeIndex::ScopeIndex(std::string_view text) : text_size_(text.size()) {
  ScopeState scope;
  std::uint64_t index = 0;
  for_each_line(text, [&](std::string_view l) {
    // The mark is taken before its line is read, so it holds the state left by the lines above it.
    // Reading can then resume with the marked line itself, without counting it twice.
    if (index++ % kLinesPerMark == 0)
      marks_.push_back(Mark{static_cast<std::size_t>(l.data() - text.data()), scope.modules, scope.label});
    scope.read_line(l);
    return true;
  });
}

std::optional<std::string> ScopeIndex::word_at(std::string_view text, std::uint32_t line,
                                               std::uint32_t character) const {
  const std::size_t k = line / kLinesPerMark;
  // Only the size is compared, so the caller must pass the same text the index was built from.
  if (text.size() != text_size_) return word_at_position(text, line, character);
  // Every kLinesPerMark lines have a mark, so a missing mark means that the line does not exist.
  if (k >= marks_.size()) return std::nullopt;
  return word_at_position(text.substr(marks_[k].offset), line - k * kLinesPerMark, character);
}

std::vector<std::string> ScopeIndex::scope_at(std::string_view text, std::uint32_t line,
                                              std::string_view word) const {
  // The empty case must leave first, since marks_.size() - 1 would wrap around.
  if (text.size() != text_size_ || marks_.empty()) return scope_at_position(text, line, word);
  // Unlike word_at, a line past the end uses the last mark and reads on to the end of the text,
  // giving the same scope as a read from the top.
  const std::size_t k = std::min<std::size_t>(line / kLinesPerMark, marks_.size() - 1);
  const Mark& mark = marks_[k];
  ScopeState scope{mark.modules, mark.label};
  read_scope_through(scope, text.substr(mark.offset), line - k * kLinesPerMark);
  return scope_candidates(scope, word);
}

// "main.loop" gives "main" and "a.b.c" gives "a.b"; a name without a dot, or whose only dot comes
// first, has no prefix.
std::optional<std::string> label_dotted_prefix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(0, dot));
}

bool is_name_char(char32_t c) { return c == U'.' || c == U'@' || c == U'_' || is_alnum_char(c); }

// The words are views into the given text, which must outlive them.
std::vector<std::string_view> white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  each_white_space_word(text, [&](std::string_view word) {
    words.push_back(word);
    return true;
  });
  return words;
}

std::size_t leading_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves a copy, so pos stays in front of the first character that is not white space.
    std::size_t next = pos;
    if (!is_white_space_char(utf8_decode(text, next))) break;
    pos = next;
  }
  return pos;
}

// Characters are decoded from the front, and end follows each one that is not white space: "a b  "
// keeps 3 bytes, and white space alone keeps none.
std::string_view without_trailing_white_space(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_white_space_char(utf8_decode(text, pos))) end = pos;
  }
  return text.substr(0, end);
}

}  // namespace morvane::lsp
