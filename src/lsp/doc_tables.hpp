// The language server's fixed documentation: the instructions with their operand forms, the
// names a `!vesk` script can use, and a one-line help text per directive name. Completion,
// hover and signature help read them in table order.
// Constant data built once on first use; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::lsp {

struct InstructionDoc {
  std::string mnemonic;                      // upper case, as callers look it up
  std::vector<std::string_view> signatures;  // the mnemonic with one operand form each
  std::string_view description;              // one sentence
};

struct ScriptApiDoc {
  std::string_view name;         // the bare name
  std::string_view signature;    // as a script writes it
  std::string_view description;  // one sentence
};

// The documented instructions, in their fixed order.
std::span<const InstructionDoc> instruction_doc_table();
// The row whose mnemonic equals `upper_mnemonic` exactly, or null.
const InstructionDoc* find_instruction_doc(std::string_view upper_mnemonic);

// The script API names, in their fixed order.
std::span<const ScriptApiDoc> script_api_doc_table();

// The help text of a directive name (compared exactly); "Directive." for any other name.
std::string_view directive_help_table(std::string_view name);

}  // namespace morvane::lsp
