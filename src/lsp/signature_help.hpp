// Signature help: while an instruction is typed, its operand forms from the instruction
// documentation table, with the operand under the cursor counted by the commas typed so far.
// Works from the document text alone. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/feature_records.hpp"

namespace morvane::lsp {

// The operand texts of a signature: "LD r, (IX+d)" gives "r" and "(IX+d)", "NOP" none.
std::vector<std::string> signature_operands(std::string_view signature);

// The help for the position (line, UTF-16 character) of `text`; none when the typed part of
// the line names no documented instruction.
std::optional<SignatureHelp> signature_help_at(std::string_view text, std::uint32_t line,
                                               std::uint32_t character);

}  // namespace morvane::lsp
