// AssemblerContext: the state of one assembly that is not about statements (symbol
// tables, session state, the script image, the decision pass's results and the script
// handles), and the EvalContext that expressions read it through.
// One assembly runs on one thread, copies included; the handles that copies share
// (script engine, library, compile cache, printed output, symbol uses) each sit behind
// their own mutex, held for one short step and never nested.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "context/gathered_relocations.hpp"
#include "context/memory_model.hpp"
#include "context/session_state.hpp"
#include "context/shared_handle.hpp"
#include "context/symbol_tables.hpp"
#include "diag/asm_error.hpp"
#include "diag/diagnostic.hpp"
#include "diag/report.hpp"
#include "expr/eval_context.hpp"

namespace morvane {

class AssemblerContext;
struct CompiledScript;  // defined by the scripting host

// The scripting engine as the context sees it. The host component derives from it;
// until an engine is installed, script calls from expressions find no function.
class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  // Calls `function` ("script.function" or "function") on the guarded copy of the
  // context with arguments already turned into values; gives a number or a text, or
  // the error of the call (1088 when no loaded script defines the function).
  virtual Result<ExprValue, AsmError> call_function(AssemblerContext& call_copy, std::string_view function,
                                                    std::vector<ExprValue> arguments) = 0;
  // The names of the functions a compiled script defines (for "did you mean" hints).
  virtual std::vector<std::string> defined_functions(const CompiledScript& script) const = 0;
};

struct ScriptLibraryEntry {
  std::string origin;
  std::shared_ptr<const CompiledScript> script;
};

struct PokeRecord {
  std::int64_t address = 0;
  std::uint8_t value = 0;
  SlotPages slot_pages = kDefaultSlotPages;
  friend bool operator==(const PokeRecord&, const PokeRecord&) = default;
};

using ScriptEngineHandle = SharedGuarded<std::shared_ptr<ScriptEngine>>;
using ScriptLibraryHandle = SharedGuarded<std::vector<ScriptLibraryEntry>>;
using ScriptCacheHandle =
    SharedGuarded<std::unordered_map<std::string, std::shared_ptr<const CompiledScript>>>;
// Checked after every statement, almost always empty and never contended: a spin lock.
using ScriptOutputHandle = SharedGuarded<std::vector<std::string>, SpinLock>;

// Which labels execution falls into from the label before them (in the same module), by
// the labels' numbers in the label name index (SymbolTables::names). Every label that
// falls through is marked; the edges to the labels it falls into are kept only for the
// module sweep, which follows them.
struct FallThroughLinks {
  std::vector<std::uint64_t> falls;  // one bit a name, by name number
  // (from, to) name numbers, ordered by `from`; the targets of one label in source order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;

  // Room for the marks of `names` names, none set.
  void clear_marks(std::size_t names) { falls.assign((names + 63) / 64, 0); }
  void mark(std::uint32_t id) { falls[id / 64] |= std::uint64_t{1} << (id % 64); }
  bool falls_through(const NameIndex& names, std::string_view label) const {
    const std::uint32_t id = names.find(label, text_hash(label));
    return id / 64 < falls.size() && ((falls[id / 64] >> (id % 64)) & 1) != 0;
  }
  // The labels that `label` falls into, in source order (empty without the sweep).
  std::span<const std::pair<std::uint32_t, std::uint32_t>> targets_of(const NameIndex& names,
                                                                       std::string_view label) const {
    const std::uint32_t id = names.find(label, text_hash(label));
    auto from = [](const std::pair<std::uint32_t, std::uint32_t>& edge) { return edge.first; };
    const auto [first, last] = std::ranges::equal_range(edges, id, {}, from);
    return {first, last};
  }
};

// One entry of the extents grouped by owning module.
struct OwnerExtent {
  std::string owner;
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const OwnerExtent&, const OwnerExtent&) = default;
};

class AssemblerContext final : public EvalContext {
 public:
  // A new context: empty tables, one empty session, new handles. Copies (the copy
  // constructor) copy every field deeply and share the handles and the symbol uses.
  AssemblerContext() = default;
  AssemblerContext(const AssemblerContext&) = default;
  AssemblerContext& operator=(const AssemblerContext&) = default;
  AssemblerContext(AssemblerContext&&) = default;
  AssemblerContext& operator=(AssemblerContext&&) = default;

  SymbolTables symbols;
  SessionState session;
  ScriptEngineHandle script_engine;
  ScriptLibraryHandle script_library;
  ScriptCacheHandle script_cache;
  Emitter emitter;
  bool in_vesk_expression = false;
  std::unordered_set<std::string> swept_names;
  FallThroughLinks decision_links;
  std::vector<PokeRecord> pokes;
  std::vector<AsmDiagnostic> script_warnings;
  std::optional<std::string> script_error;
  ScriptOutputHandle script_output;
  // Set by the first pass of an object around one statement's items: the relocations of
  // its operands that are settled names are gathered here.
  RelocationGathering* gathering = nullptr;

  // FormatContext, 0..12.
  std::optional<SourceSite> definition_site(std::string_view name) const override;
  std::uint64_t label_line(std::string_view name) const override;
  bool used_flag(std::string_view name) const override;
  bool is_global(std::string_view name) const override;
  BankEntry bank_entry(std::string_view name) const override;
  std::optional<ScopeRecord> scope_record(std::string_view name) const override;
  std::vector<std::pair<std::string, std::int64_t>> iter_labels() const override;
  std::vector<std::pair<std::string, ExprValue>> iter_constants() const override;
  std::vector<std::string> iter_externs() const override;
  std::optional<std::uint16_t> section_of(std::string_view name) const override;
  bool is_keep_name(std::string_view name) const override;
  std::optional<std::int64_t> label_value_exact(std::string_view name) const override;
  std::optional<SymbolicValue> extra_record(std::string_view name) const override;

  // EvalContext, 13..30.
  std::vector<SourceSite> reference_list(std::string_view name) const override;
  std::int64_t statement_address() const override;
  std::optional<std::int64_t> constant_value(std::string_view name) const override;
  std::optional<std::string> constant_string(std::string_view name) const override;
  std::optional<std::int64_t> label_value(std::string_view name) const override;
  std::string qualify_name(std::string_view name) const override;
  std::optional<std::int64_t> symbol_value(std::string_view name) const override;
  BankEntry page_entry(std::string_view name) const override;
  std::optional<std::int64_t> suffix_value(PseudoSuffix kind, std::string_view name,
                                           bool global) const override;
  std::optional<std::int64_t> size_of(std::string_view name) const override;
  std::optional<std::int64_t> size_of_global(std::string_view name) const override;
  std::string current_module_path() const override;
  bool case_insensitive() const override;
  bool is_extern(std::string_view name) const override;
  std::optional<LibraryPrivacy> library_privacy(std::string_view name) const override;
  void note_reference(std::string_view name) override;
  void note_global_reference(std::string_view name) override;
  Result<ExprValue, AsmError> call_script_function(std::string_view function,
                                                   std::span<const Token> args) override;
  Result<ExprValue, AsmError> symbol_operand(std::string_view name) override;
};

// The context as the reporting of diagnostics reads it. A view: it must not outlive
// the context it was made from.
class ContextReportView final : public ReportContext {
 public:
  explicit ContextReportView(const AssemblerContext& context) : context_(context) {}
  ReportPosition report_position() const override;
  std::optional<std::string> macro_name() const override;
  std::string module_path() const override;
  bool defined_at_top_level(std::string_view name) const override;
  void symbol_names(std::vector<std::string_view>& out) const override;
  NearNameMemo* near_name_memo(std::array<std::uint64_t, 2>& version) const override;
  bool script_library(std::vector<ScriptLibraryInfo>& out) const override;
  std::optional<std::vector<std::string>> interface_names(std::string_view library) const override;

 private:
  const AssemblerContext& context_;
};

// --- Construction and copies -------------------------------------------------------------
AssemblerContext ctx_constructor();
inline AssemblerContext assembler_context_clone(const AssemblerContext& context) { return context; }
// The diagnostic of an error at the current position (shown file and line, column,
// source line, caret, help, and the real position when LINE renamed the file).
inline AsmDiagnostic ctx_report_at(const AssemblerContext& context, AsmError error, Severity severity) {
  return report_at_position(ContextReportView(context), std::move(error), severity);
}
inline AsmDiagnostic ctx_error_at_current(const AssemblerContext& context, AsmError error) {
  return ctx_report_at(context, std::move(error), Severity::Error);
}
// The Warning diagnostic of an error at the current position.
inline AsmDiagnostic ctx_warn_at_current(const AssemblerContext& context, AsmError error) {
  return ctx_report_at(context, std::move(error), Severity::Warning);
}

// --- Symbol tables -----------------------------------------------------------------------
std::optional<std::int64_t> ctx_label_value(const AssemblerContext& context, std::string_view name);
std::optional<std::int64_t> ctx_constant_value(const AssemblerContext& context, std::string_view name);
std::optional<std::string> ctx_constant_string(const AssemblerContext& context, std::string_view name);
bool ctx_label_defined(const AssemblerContext& context, std::string_view name);
bool ctx_constant_defined(const AssemblerContext& context, std::string_view name);
bool ctx_is_extern(const AssemblerContext& context, std::string_view name);

// --- Scopes ------------------------------------------------------------------------------
std::string fold(const AssemblerContext& context, std::string_view text);
std::string scope_prefix(const ScopeNames& scope, bool case_insensitive);
std::string ctx_scope_prefix(const AssemblerContext& context);
std::string ctx_qualify_name(const AssemblerContext& context, std::string_view name);
std::string ctx_qualify_for_definition(const AssemblerContext& context, std::string_view name);
// The global label a local name belongs to, less the module path in front of it.
std::string_view local_name_owner(const ScopeNames& scope);
std::optional<std::string> struct_resolve_in_scope(const AssemblerContext& context, std::string_view name);
std::optional<std::string> struct_resolve_global(const AssemblerContext& context, std::string_view name);
const StructDefinition* struct_find_definition(const AssemblerContext& context, std::string_view name);
void ctx_set_scope(AssemblerContext& context, ScopeNames scope);

// --- Session state -----------------------------------------------------------------------
void session_pop(AssemblerContext& context);
void session_reset(AssemblerContext& context, const std::optional<PositionRecord>& record);
CurrentPosition ctx_position(const AssemblerContext& context);
PositionRecord ctx_position_with_text(const AssemblerContext& context);
void ctx_set_line_text(AssemblerContext& context, std::string_view text);
void ctx_set_line_tokens(AssemblerContext& context, std::vector<LexToken> entries);
std::string ctx_token_source_text(std::span<const LexToken> entries, const Token& token);
std::optional<std::string> ctx_token_span(const AssemblerContext& context, const Token& token);

// --- Definitions and built-in symbols ----------------------------------------------------
// Whether `name` may be a built-in symbol at all: every one is 4 to 9 bytes long and begins
// with `_`, `a`, `c` or `t` in either case (a non-ASCII first byte may fold to none of them,
// so it is let through). Nearly every name stops here, before a call.
inline bool builtin_symbol_possible(std::string_view name) {
  if (name.size() < 4 || name.size() > 9) return false;
  switch (name.front()) {
    case '_': case 'a': case 'A': case 'c': case 'C': case 't': case 'T': return true;
    default: return static_cast<unsigned char>(name.front()) >= 0x80;
  }
}
std::optional<std::int64_t> ctx_builtin_symbol_named(const AssemblerContext& context, std::string_view name);
inline std::optional<std::int64_t> ctx_builtin_symbol(const AssemblerContext& context, std::string_view name) {
  if (!builtin_symbol_possible(name)) return std::nullopt;
  return ctx_builtin_symbol_named(context, name);
}
std::optional<std::int64_t> ctx_symbol_value(const AssemblerContext& context, std::string_view name);
Result<void, AsmDiagnostic> ctx_define_from_text(AssemblerContext& context, std::string_view name,
                                                 ExprValue value);
Result<void, AsmDiagnostic> ctx_apply_definitions(AssemblerContext& context, const std::string& file_name,
                                                  std::span<const std::string> definitions);

// --- Symbol references and extents -------------------------------------------------------
void ctx_record_symbol_use(AssemblerContext& context, std::string name, bool global);
// What note_reference does: the use of `name` qualified under the current scope.
void ctx_note_reference(AssemblerContext& context, std::string_view name);
// What symbol_operand does: the note and the lookups with one qualifying and one hash.
Result<ExprValue, AsmError> ctx_symbol_operand(AssemblerContext& context, std::string_view name);
void ctx_commit_symbol_uses(AssemblerContext& context);
// For an assembly whose uses are committed once only: the uses noted after that commit
// would reach no one, so they are not noted at all.
void ctx_stop_symbol_uses_after_commit(AssemblerContext& context);
// For an assembly where no output and no report reads a use: none is noted at all.
void ctx_stop_symbol_uses(AssemblerContext& context);
// For an assembly whose uses only a reader after it needs (the language server's requests):
// the commit that ends the first pass stops the log and leaves its notes waiting, and
// ctx_commit_deferred_symbol_uses takes them when a reader first asks. The uses are the
// same ones the first pass's commit would have taken.
void ctx_defer_symbol_use_commit(AssemblerContext& context);
void ctx_commit_deferred_symbol_uses(AssemblerContext& context);
void ctx_record_reference(AssemblerContext& context, const std::string& name, const std::string& file,
                          std::int64_t line, const std::string& scope_prefix);
void ctx_bind_pending_label(AssemblerContext& context);
std::optional<LabelExtent> ctx_label_extent(const AssemblerContext& context, std::string_view name);
std::vector<OwnerExtent> ctx_extents_by_owner(const AssemblerContext& context);
// Number of notes waiting, and cutting the list back to a length: the statement
// processor notes each use of a repeatedly evaluated operand once this way.
std::size_t ctx_symbol_use_count(const AssemblerContext& context);
void ctx_truncate_symbol_uses(AssemblerContext& context, std::size_t length);

// --- Script calls ------------------------------------------------------------------------
// The values that the argument tokens of a script call become: an identifier gives its
// constant, else its label value, else its own text; a number its value; anything else
// its display text.
std::vector<ExprValue> script_call_arguments(const AssemblerContext& context, std::span<const Token> args);
// Whether the compiled script defines a function of that name, with any parameters.
bool script_defines_function(const ScriptEngine& engine, const CompiledScript& script,
                             std::string_view function);

}  // namespace morvane
