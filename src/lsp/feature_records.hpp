// The records the text features of the language server return (text edits, folding ranges,
// signature help, code actions, rename edits, document links), with positions already in
// protocol units: lines from 0 and characters in UTF-16 code units. feature_protocol.hpp
// turns them into the protocol's JSON.
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvane::lsp {

struct ProtocolPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;  // UTF-16 code units from the start of the line
  friend bool operator==(const ProtocolPosition&, const ProtocolPosition&) = default;
};

struct ProtocolRange {
  ProtocolPosition start;
  ProtocolPosition end;
  friend bool operator==(const ProtocolRange&, const ProtocolRange&) = default;
};

struct TextEdit {
  ProtocolRange range;
  std::string new_text;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// A foldable block from its opening line to its closing line; sent with the kind "region".
struct FoldingRange {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  friend bool operator==(const FoldingRange&, const FoldingRange&) = default;
};

// One operand form of an instruction.
struct SignatureInformation {
  std::string label;                    // the signature text, e.g. "LD r, (IX+d)"
  std::string documentation;            // the instruction's description
  std::vector<std::string> parameters;  // the operand texts, each sent as a plain label
  std::uint32_t active_parameter = 0;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  std::uint32_t active_signature = 0;
  std::uint32_t active_parameter = 0;
};

// A quick fix made from a diagnostic's help text: put `replacement` in place of `range`.
struct QuickFix {
  std::string title;
  ProtocolRange range;  // on one line
  std::string replacement;
};

enum class CodeActionKind : std::uint8_t {
  QuickFix,  // "quickfix", preferred
  FixAll,    // "source.fixAll"
};

// A code action whose edit changes one document.
struct CodeAction {
  std::string title;
  CodeActionKind kind = CodeActionKind::QuickFix;
  std::string uri;  // the document the edits apply to
  std::vector<TextEdit> edits;
};

// The edits of a rename: per file URI, its edits in the order they were made.
struct WorkspaceEdit {
  std::vector<std::pair<std::string, std::vector<TextEdit>>> changes;
};

// A link on the file name of an INCLUDE statement.
struct DocumentLink {
  ProtocolRange range;
  std::string target;   // the file URI of the included file
  std::string tooltip;  // its path
};

}  // namespace morvane::lsp
