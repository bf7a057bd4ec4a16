// Assembler: the state of one assembly on top of its AssemblerContext (live emitter,
// first-pass results, the statement being processed, blocks, settings of the run,
// diagnostics) and the small helpers of its life cycle. Only the passes and the directives
// work on it; once the passes are over, take_assembly_result hands what they leave to the
// readers (output writers, the language server, the test runner) as an AssemblyResult.
// One Assembler serves one assembly on one thread; copies are deep and independent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assembly_result.hpp"
#include "assembler/brace_scanner.hpp"
#include "assembler/code_chunk.hpp"
#include "support/shared_text.hpp"
#include "assembler/image_header.hpp"
#include "assembler/settled_chunks.hpp"
#include "assembler/static_assertion.hpp"
#include "assembler/macro_table.hpp"
#include "assembler/test_block.hpp"
#include "context/assembler_context.hpp"
#include "context/device.hpp"
#include "context/output_kind.hpp"
#include "diag/lint.hpp"
#include "diag/source_file.hpp"
#include "lex/reuse_buffer.hpp"
#include "lex/token.hpp"
#include "objfile/build_records.hpp"
#include "objfile/object_codes.hpp"

namespace morvane {

class TokenReader;

// The statement being processed, its entries in source order: read in place from the reader's
// line, or from a list of its own (a replayed or generated statement, or one changed while it
// was read). Read and changed only through the stmt_* functions of statement_cursor.hpp.
struct StatementCursor {
  // In place: the reader's entries (of the part of the line in reach); they stay unchanged
  // until the statement ends or reads the line's further parts.
  bool in_place = false;
  const LexToken* line = nullptr;
  // Otherwise the statement's own entries; those past `end` are no longer part of it.
  ReuseBuffer<LexToken> owned;
  std::size_t next = 0;  // the entry of the next token
  std::size_t end = 0;   // one past the statement's last entry in reach
  // A long line comes from the reader in parts: the reader whose next part follows `end`, or
  // null when all the rest of the statement is in reach.
  TokenReader* parts = nullptr;
  // False for plain tokens: their entries have no spelling and no column.
  bool with_entries = true;
  // Grows whenever the entries in reach are replaced or one of them changes, so that an older
  // mark of a position is known to be out of date.
  std::uint64_t generation = 0;
  // Tokens taken from the statement so far, less those put back.
  std::int64_t taken = 0;
};

// What a settled-value record settled.
enum class SettledWhat : std::uint8_t { Named, IfCondition, Count };

// A value the first pass settled by reading a label, kept so that it can be checked
// again once MODULE bodies are placed.
struct SettledValueRecord {
  std::vector<Token> tokens;
  std::string file;
  std::string line_text;
  ScopeNames scopes;
  std::string name;  // constants: the name qualified for definition
  SettledWhat what = SettledWhat::Named;
  std::optional<std::uint32_t> virtual_block;
  std::uint64_t chunk_index = 0;
  std::uint64_t asmpc = 0;
  std::optional<std::uint16_t> section;
  bool in_module = false;
  std::int64_t value = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// SectionRecord, LineRecord and BuildOption, the records the writers read, live in
// objfile/build_records.hpp.


// A file that a target this one does not depend on writes.
struct TargetOutput {
  std::string output_path;
  std::string target_name;
};

// MacroTable (macro definitions, recording state, replay queue) lives in macro_table.hpp.

// The block whose body is being collected; one at a time.
enum class CollectKind : std::uint8_t { None, Enum, Struct, Interface, Rep, Test, Vesk };
struct CollectState {
  CollectKind kind = CollectKind::None;
  std::string name;  // the ENUM, STRUCT or INTERFACE name, or the `!test` name
  std::int64_t counter = 0;
  std::int64_t step = 1;
  bool braced = false;
};

// The multi-line `!vesk` block being collected (collect.kind == Vesk): its text so far,
// the brace scanner's state at the end of the last line, the source line script line 1
// stands for, and whether it was opened inside a `!test` body (which resumes after it).
struct VeskCollect {
  std::string text;
  BraceScanState scan;
  std::int64_t line_base = 0;
  bool in_test_body = false;
};


// The first code found below the first ORG: its statement and address, for the warning
// the pass driver gives once.
struct CodeBeforeOrg {
  ChunkSource source;
  std::uint64_t address = 0;
};

// The open `!vesk` block or the conditional level's opening position.
struct SourceOrigin {
  std::string file;
  std::int64_t line = 0;
};

// Where an open IF level stands. A level's lines assemble only in Taking and TakingElse;
// see cond_level_assembles.
enum class ConditionalState : std::uint8_t {
  Taking,          // in the IF branch of a true condition
  SkippingToElse,  // in the IF branch of a false condition: lines wait for ELSE
  TakingElse,      // in the ELSE branch of a false condition
  Done,            // in the ELSE branch of a true condition: the rest waits for ENDIF
  SkippedOuter,    // opened inside skipped code: the whole level is skipped
};

// One open IF, IFDEF or IFNDEF level.
struct ConditionalLevel {
  ConditionalState state = ConditionalState::Taking;
  // The opening line, or the level's last ELSE, ended with `{`: a line starting with `}` closes it.
  bool braced = false;
  SourceOrigin opened_at;  // for the report of a level left open at the end of its file
};

// True when the lines of the level are assembled rather than skipped.
inline bool cond_level_assembles(const ConditionalLevel& level) {
  return level.state == ConditionalState::Taking || level.state == ConditionalState::TakingElse;
}

struct Assembler {
  AssemblerContext ctx;
  Emitter emitter;

  // Results of the first pass.
  std::optional<std::uint64_t> first_org;
  std::vector<SectionRecord> sections;
  std::vector<LineRecord> line_records;
  std::vector<std::uint16_t> test_sections;
  ChunkList chunks;  // one per statement
  std::vector<std::string> pending_labels;
  ChunkSourceStore chunk_sources;  // line texts, scopes and file names of the chunks' sources
  std::vector<SettledValueRecord> settled_values;
  std::optional<CodeBeforeOrg> before_first_org;
  std::uint64_t script_block_origin = 0;
  bool sld_ignored_warned = false;
  bool rom_warned = false;
  bool org_seen = false;
  bool org_in_module = false;
  std::optional<TestBlock> test_open;        // the `!test` block being collected (collect.kind == Test)
  std::vector<TestBlock> test_bodies;        // finished `!test` blocks in source order
  std::vector<RunnableTest> tests;           // their steps resolved by the pass driver, for the test runner
  std::vector<ObjectTest> object_tests;      // object builds: the blocks as the object file keeps them
  std::vector<StaticAssertion> static_asserts;  // `!static_assert` records, evaluated after placement
  SettledChunks settled;  // the chunks the emit pass must write again

  // The statement being processed; see StatementCursor.
  StatementCursor statement;
  // The statement loops read a line of more entries than this (a long table of data) in
  // parts, so that a statement holds a part of its line at a time.
  std::size_t line_part_entries = 4096;
  // The list the encoders build an instruction's items in, kept with its room from one
  // instruction to the next.
  std::vector<DataItem> instruction_items;
  StatementFlags flags;
  std::vector<AsmDiagnostic> warnings;
  std::vector<AsmDiagnostic> errors;
  std::uint64_t statement_count = 0;

  // Blocks.
  MacroTable macros;
  std::vector<ConditionalLevel> conditional_levels;  // open IF levels, innermost last
  CollectState collect;
  VeskCollect vesk_collect;  // the `!vesk` block being collected

  // Settings of the run. Device (with the RAM size and the geometry that follow from it),
  // output kind, code-size limit and verbosity live in `settings`, the record that device
  // and output selection work on (the device is zx48 by default; see asm_device_target).
  DeviceSettings settings;
  std::uint64_t origin = 0;
  std::vector<std::string> include_dirs;
  std::vector<std::string> defines;
  std::string target_name;
  std::vector<TargetOutput> target_outputs;
  std::string source_path;
  std::string labels_path;
  std::string sld_path;
  std::string reloc_path;
  std::string report_path;
  LintTable lints;
  bool very_verbose = false;
  bool cspect = false;
  bool gc_modules = false;
  bool gc_libraries = false;
  // Texts of documents held in memory (the language server's open files), by canonical path.
  SourceOverrides documents;
  // The files this run entered, the main file first, in the order entered (see EnteredFile).
  std::vector<EnteredFile> entered_files;

  // Image headers.
  ImageHeaderSettings image_header;
  DeferredHeaderOperands header_operands;
  std::vector<BuildOption> build_options;
};

// A new assembly for the default device with every field at its default. Callers
// apply the run's settings afterwards.
Assembler assembler_new();

// Hands what a finished assembly leaves behind over to its result, by moving: the image, the
// symbol tables, the records, the diagnostics, the entered files and the settings the outputs
// are written with. The assembler keeps its pass state (macros, settings of the run) and is
// not assembled with again.
AssemblyResult take_assembly_result(Assembler& assembler);

// Prints "Info: {text}" in the info style when `verbose` is set.
void asm_verbose_info(bool verbose, std::string_view text);
// The same, reading the Assembler's own flag.
inline void asm_verbose_info(const Assembler& assembler, std::string_view text) {
  asm_verbose_info(assembler.settings.verbose, text);
}

// What select_device, select_output_format and org_range_warning work on.
inline DeviceTarget asm_device_target(Assembler& assembler) {
  return DeviceTarget{assembler.settings, assembler.ctx, assembler.emitter, assembler.warnings};
}

void diagnostic_vec_clear(std::vector<AsmDiagnostic>& list);
std::string reg8_to_string(std::uint8_t code);
std::string reg16_to_string(std::uint8_t code);
// mnemonic_to_string and directive_kind_to_string come from lex/names.hpp.
void format_option_push(Assembler& assembler, std::uint16_t tag, std::vector<std::uint8_t> bytes);

// An Error diagnostic of a failed `!test` at the test's own position, with its source line.
AsmDiagnostic test_failure_diagnostic(const CurrentPosition& position, const AsmError& error);

// The diagnostic of an error at the statement's current position (file, line, column,
// source line, caret, help, "assembled at this position" note).
AsmDiagnostic asm_error_at(const Assembler& assembler, AsmError error);
// Reports a warning at the statement's current position while the pass number is below 2
// (the first pass's warnings without a line: their positions are not final yet).
void asm_warn(Assembler& assembler, AsmError error, std::optional<std::string> help);
inline void asm_warn_plain(Assembler& assembler, AsmError error) { asm_warn(assembler, std::move(error), {}); }
// "{what} is not supported yet" at the same position: a feature that a later version of the
// assembler brings. It has no code and no help.
AsmDiagnostic asm_not_supported_yet(const Assembler& assembler, std::string_view what);

// True while the statement comes from a macro or REP expansion.
inline bool asm_in_expansion(const Assembler& assembler) { return assembler.macros.expansion_depth > 0; }

// True when the `!test` bodies, SLD or object output want per-statement line records.
bool asm_wants_line_records(const Assembler& assembler);

}  // namespace morvane
