/*
 * Finds where a qualified name is written on one source line and turns those places into rename
 * ranges and edits. A line is decoded into characters, its strings and comment are blanked, the
 * rest is cut into runs of name characters, and each run is compared with the short and the
 * qualified name. Masking keeps the character count, so an index into the masked text also counts
 * characters in the original line. The ambiguity check walks the same runs, and
 * add_rename_location makes it before touching the shared WorkspaceEdit.
 */
#include "lsp/rename_text.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "lex/classify.hpp"
#include "lsp/text_position.hpp"
#include "support/utf8.hpp"

namespace morvane::lsp {

namespace {

// utf8_decode moves `pos` past the character it reads, which is what ends the loop.
std::u32string decode(std::string_view text) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(utf8_decode(text, pos));
  return chars;
}

// `open` holds the quote that will close the current string, or 0 outside one. In `ld a,';' ; x`
// the apostrophe at 5 has a partner at 7, so the `;` between them is blanked as string text and
// the comment starts at 9. A double quote without a partner blanks the rest of the line.
std::u32string masked_chars(std::string_view line) {
  std::u32string chars = decode(line);
  char32_t open = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (open != 0) {
      chars[i] = U' ';
      if (c == open) open = 0;
    } else if (c == U'"' || (c == U'\'' && chars.find(U'\'', i + 1) != std::u32string::npos)) {
      chars[i] = U' ';
      open = c;
    } else if (c == U';') {
      std::fill(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.end(), U' ');
      break;
    }
  }
  return chars;
}

std::string encode(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) utf8_append(out, c);
  return out;
}

// A run of name characters: its first character index and its text.
struct Run {
  std::size_t start = 0;
  std::u32string_view chars;
};

// The maximal runs of name characters, which are also the non-empty pieces of the line split
// at every character that is no name character.
std::vector<Run> name_runs(std::u32string_view masked) {
  std::vector<Run> runs;
  std::size_t i = 0;
  while (i < masked.size()) {
    if (!is_name_char(masked[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < masked.size() && is_name_char(masked[i])) ++i;
    runs.push_back({start, masked.substr(start, i - start)});
  }
  return runs;
}

// Drops one leading `@`, so that `@game.loop` is compared as `game.loop`.
std::string without_at(std::u32string_view run) {
  if (!run.empty() && run.front() == U'@') run.remove_prefix(1);
  return encode(run);
}

// `w` is the word on the line, `s` the short and `q` the qualified name. For `game.start.loop`,
// the words `loop`, `.loop` and `start.loop` match. The last is a partial qualification: the
// character of `q` just before it, at 15 - 10 - 1 = 4, must be a dot, so `art.loop` does not
// match.
bool is_occurrence(std::string_view w, std::string_view s, std::string_view q) {
  if (w == s || w == q) return true;
  if (w.starts_with('.')) return w.substr(1) == s && q.ends_with(w);
  return w.find('.') != std::string_view::npos && q.size() > w.size() && q.ends_with(w) &&
         q[q.size() - w.size() - 1] == '.';
}

// The scope a matching word names: "<local>" for a local label, the part before the last
// `.` of a qualified word, and nothing for a plain one.
std::string scope_of(std::string_view w) {
  if (w.starts_with('.')) return "<local>";
  const std::size_t dot = w.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(w.substr(0, dot));
}

}  // namespace

std::string mask_strings_and_comments(std::string_view line) { return encode(masked_chars(line)); }

std::string_view last_name_component(std::string_view qualified) {
  const std::size_t dot = qualified.rfind('.');
  return dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
}

std::vector<ProtocolRange> rename_edits(std::uint32_t line_number, std::string_view line,
                                        std::string_view qualified) {
  const std::string_view s = last_name_component(qualified);
  const std::size_t short_chars = utf8_length(s);
  const std::u32string masked = masked_chars(line);
  std::vector<ProtocolRange> ranges;
  for (const Run& run : name_runs(masked)) {
    if (!is_occurrence(without_at(run.chars), s, qualified)) continue;
    const std::size_t end = run.start + run.chars.size();
    // Counting back from the end leaves the `@`, the qualifiers and the dot untouched: in `jp
    // @game.loop` the run covers 3 to 13 and the range for `loop` is 9 to 13.
    const std::size_t start = end - std::min(short_chars, run.chars.size());
    // Protocol columns count UTF-16 units, so the original line is measured: a blanked character
    // above U+FFFF takes two units there but its space only one.
    ranges.push_back({{line_number, static_cast<std::uint32_t>(utf16_len_of_chars(line, start))},
                      {line_number, static_cast<std::uint32_t>(utf16_len_of_chars(line, end))}});
  }
  return ranges;
}

bool rename_line_is_ambiguous(std::string_view line, std::string_view qualified) {
  const std::string_view s = last_name_component(qualified);
  const std::string dotted = "." + std::string(s);
  std::set<std::string> scopes;
  // The runs view the masked text: it must outlive the loop.
  const std::u32string masked = masked_chars(line);
  for (const Run& run : name_runs(masked)) {
    const std::string w = without_at(run.chars);
    // A plain word has an empty scope and adds nothing, so `loop` beside `start.loop` is accepted,
    // while `.loop` beside `start.loop` gives two scopes.
    if (w == s || w == qualified || std::string_view(w).ends_with(dotted)) {
      std::string scope = scope_of(w);
      if (!scope.empty()) scopes.insert(std::move(scope));
    }
  }
  return scopes.size() > 1;
}

std::optional<std::string> rename_new_name_error(std::string_view new_name) {
  if (new_name.empty()) return std::string("the new name is empty");
  if (new_name.find('.') != std::string_view::npos)
    return fmt::format("`{}` holds a `.`: the new name replaces only the last part of the name", new_name);
  if (new_name.ends_with(':') || classify_word(new_name).kind != TokenKind::Identifier)
    return fmt::format("`{}` is not a name the assembler accepts", new_name);
  return std::nullopt;
}

std::optional<ProtocolRange> prepare_rename_range(std::string_view text, std::uint32_t line,
                                                  std::string_view qualified) {
  const auto line_text = nth_line(text, line);
  if (!line_text) return std::nullopt;
  const std::vector<ProtocolRange> ranges = rename_edits(line, *line_text, qualified);
  if (ranges.empty()) return std::nullopt;
  return ranges.front();
}

bool add_rename_location(WorkspaceEdit& edit, std::string_view uri, std::uint32_t line_number,
                         std::string_view line, std::string_view qualified, std::string_view new_name) {
  // Refusing first leaves `edit` unchanged by an ambiguous line.
  if (rename_line_is_ambiguous(line, qualified)) return false;
  auto it = std::find_if(edit.changes.begin(), edit.changes.end(),
                         [&](const auto& entry) { return entry.first == uri; });
  if (it == edit.changes.end()) it = edit.changes.insert(edit.changes.end(), {std::string(uri), {}});
  for (const ProtocolRange& range : rename_edits(line_number, line, qualified)) {
    TextEdit e{range, std::string(new_name)};
    // Two locations on one line yield the same ranges; listing them twice would give the client
    // overlapping edits.
    if (std::find(it->second.begin(), it->second.end(), e) == it->second.end())
      it->second.push_back(std::move(e));
  }
  return true;
}

}  // namespace morvane::lsp
