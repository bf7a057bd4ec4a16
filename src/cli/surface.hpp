// The language surface document printed by `--surface`: the lexical surface of the assembly
// language (words, numbers, strings, operators, blocks) as JSON for editor tooling. Built from
// constants and from the assembler's directive and mnemonic tables; pure, safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The directive table: one entry for each directive kind, in kind order, holding every name
// and alias that spells it.
std::vector<std::vector<std::string_view>> directive_name_table();

// True when `word` equals, byte for byte, a name or alias of a directive-table entry.
bool is_directive_name(std::string_view word);

// Copies of `words`, sorted in ascending byte order, without duplicates.
std::vector<std::string> surface_to_owned_strings(std::span<const std::string_view> words);

// The candidates that are directive names, sorted and without duplicates.
std::vector<std::string> surface_collect_names(std::span<const std::string_view> candidates);

// The words of the "directive" group: the directive table's names without the block keywords
// and the words that have groups of their own.
std::vector<std::string> surface_directive_words();

// The whole document in the JSON writer's pretty form, without the final line break.
std::string surface_document_text();

}  // namespace morvane
