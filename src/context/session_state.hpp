// The position and mode state of one assembly: open file levels with LINE overrides,
// the current line, module stack and scope names, location counters, the slot page
// table, pass number and the noted symbol uses. Owned by one context on one thread;
// only the symbol-use list is shared between copies, behind its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "context/memory_model.hpp"
#include "context/shared_handle.hpp"
#include "context/symbol_use_log.hpp"
#include "expr/format_context.hpp"
#include "lex/token.hpp"

namespace morvane {

struct ScopeNames {
  std::string module_path;
  std::string current_label;
  friend bool operator==(const ScopeNames&, const ScopeNames&) = default;
};

// Every evaluated name takes this lock once, so it is the cheap kind.
using SymbolUseList = SharedGuarded<SymbolUseLog, SpinLock>;

struct LineOverride {
  std::optional<std::string> file;
  std::int64_t offset = 0;
  friend bool operator==(const LineOverride&, const LineOverride&) = default;
};

// The open !virtual block.
struct VirtualBlock {
  std::string file;  // where the block was opened
  std::int64_t line = 0;
  std::int64_t address = 0;  // where the block moved the location counter
  // The page its labels belong to: the page given (Page), any page with `?` (Runtime),
  // or none (Absent).
  BankEntry target;
  std::uint32_t block_number = 0;  // counts the blocks of the assembly from 1
  bool braced = false;             // opened with `{`: a closing brace ends it
};

// An open MODULE or LIBRARY scope.
struct OpenModule {
  std::string name;
  bool braced = false;  // opened with `{`: a closing brace ends it
};

struct LibraryDecl {
  std::string name;
  std::string file;
};

struct LibraryFile {
  std::string file;
  std::string library;
  std::int64_t line = 0;
};

// The snapshot that the in-memory assembly keeps; defined by the code that makes it.
// It is never changed once made, so copies of the context share it.
struct ContextSnapshot;

struct SnapshotEntry {
  std::string file_name;
  std::string kind;
  std::shared_ptr<const ContextSnapshot> snapshot;
  std::uint64_t reserved = 0;
};

// A statement's position as several tables record it.
struct PositionRecord {
  std::string file;
  std::string text;
  std::int64_t line = 0;
  friend bool operator==(const PositionRecord&, const PositionRecord&) = default;
};

// The position that a recorded statement keeps: (file, line text, line, column).
struct CurrentPosition {
  std::string file;
  std::string text;
  std::int64_t line = 0;
  std::int64_t column = 0;
};

struct SessionState {
  std::vector<std::int64_t> line_numbers;
  std::vector<std::string> file_names;
  std::vector<LineOverride> line_overrides;
  std::int64_t location = 0;
  std::int64_t statement_location = 0;
  std::string line_text;
  std::int64_t column = 0;
  std::vector<LexToken> line_tokens_copy;
  bool indented = false;
  std::vector<OpenModule> modules;  // innermost last
  // One per file level, beside file_names: the file opened a LIBRARY scope, which ends with it.
  std::vector<bool> level_opened_library;
  std::vector<LibraryDecl> libraries;
  std::optional<std::string> macro_name;
  std::vector<LibraryFile> library_files;
  bool stop_reading = false;
  std::optional<VirtualBlock> virtual_block;
  std::uint32_t virtual_count = 0;
  std::uint8_t bank = 0;
  SlotPages slot_pages = kDefaultSlotPages;
  std::array<bool, 8> unknown_page_slots{};
  std::int64_t tstates = 0;
  bool z80n = false;
  SymbolUseList symbol_uses;
  ScopeNames scope;
  // The label defined last whose extent is still open, by its number in the name index.
  std::optional<std::uint32_t> pending_label;
  std::optional<std::string> last_label;
  std::int64_t pass = 0;
  std::vector<SnapshotEntry> snapshots;
};

// The current file: the innermost LINE override's file, else the innermost file name,
// else "<none>". The reference holds until the file levels or LINE overrides change.
const std::string& ctx_current_file_name(const SessionState& session);
// The current line, renumbered by a LINE override that names a file; 0 with no level.
// Inline: every noted symbol use asks for it.
inline std::int64_t ctx_current_line(const SessionState& session) {
  if (session.line_numbers.empty()) return 0;
  const std::int64_t line = session.line_numbers.back();
  if (!session.line_overrides.empty() && session.line_overrides.back().file)
    return session.line_overrides.back().offset + line;
  return line;
}

// The file being read: the innermost file name (a LINE override does not change it), else
// "<none>". The reference holds until the file levels change. Inline: every statement that
// keeps its source asks for it.
inline const std::string& ctx_read_file_name(const SessionState& session) {
  static const std::string none = "<none>";
  return session.file_names.empty() ? none : session.file_names.back();
}

// Module stack (opened by MODULE and LIBRARY, closed by ENDMODULE and the end of a
// library's file); each change empties the current global label.
void module_stack_push(SessionState& session, const std::string& name, bool braced);
void module_stack_pop(SessionState& session);
std::vector<std::string> module_candidate_names(const SessionState& session, const std::string& name);
// "{module path}.{name}" inside a MODULE or LIBRARY scope, else the name.
std::string module_qualify_name(const SessionState& session, std::string_view name);

}  // namespace morvane
