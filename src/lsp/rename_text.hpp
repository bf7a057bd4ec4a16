// The textual rules of rename and document highlights: where a qualified name occurs on a
// source line (outside strings and the comment), the check that refuses a line on which the
// short name stands in two scopes, the check of a new name, and the collection of the edits
// of one rename. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/feature_records.hpp"

namespace morvane::lsp {

// The line with every character of a string literal and of the comment replaced by a space;
// it has as many characters as the line. An apostrophe opens a string only when another one
// follows later on the line (so `af'` stays as written); there are no escapes.
std::string mask_strings_and_comments(std::string_view line);

// The text after the last `.` of a qualified name; the whole name when it has none.
std::string_view last_name_component(std::string_view qualified);

// The ranges on line `line_number` (text `line`) where `qualified` occurs, left to right;
// each covers the short name only, so prefixes, a local label's dot and an `@` stay.
std::vector<ProtocolRange> rename_edits(std::uint32_t line_number, std::string_view line,
                                        std::string_view qualified);

// True when the short name of `qualified` occurs on the line in more than one scope (as
// `.loop` and `start.loop`, or `game.x` and `sound.x`): such a line cannot be renamed safely.
bool rename_line_is_ambiguous(std::string_view line, std::string_view qualified);

// Why `new_name` cannot stand in place of a short name, or none when it can: it must be one
// name the assembler reads as such (no `.`, no register, mnemonic or directive).
std::optional<std::string> rename_new_name_error(std::string_view new_name);

// The range prepareRename answers: the leftmost occurrence of `qualified` on the cursor's
// line; none when the line holds no occurrence.
std::optional<ProtocolRange> prepare_rename_range(std::string_view text, std::uint32_t line,
                                                  std::string_view qualified);

// Adds the edits for one location of the symbol, the line `line_number` of document `uri`,
// to `edit`: the document's list is created when missing (even when the line adds nothing)
// and an edit equal to one already listed is not added again. False when the line is
// ambiguous, which makes the whole rename fail.
bool add_rename_location(WorkspaceEdit& edit, std::string_view uri, std::uint32_t line_number,
                         std::string_view line, std::string_view qualified, std::string_view new_name);

}  // namespace morvane::lsp
