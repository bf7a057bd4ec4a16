// The 31 queries through which expressions and output writers read the context.
#include <algorithm>

#include "context/assembler_context.hpp"

namespace morvane {

namespace {

// Null means the key is absent. The key is compared as given, so a caller that holds a name as
// written in the source must qualify or fold it first.
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Copies of a table's entries, in the order they were added.
template <class Table>
std::vector<std::pair<std::string, typename Table::mapped_type>> entries_of(const Table& table) {
  std::vector<std::pair<std::string, typename Table::mapped_type>> out;
  out.reserve(table.size());
  for (const auto& [name, value] : table) out.emplace_back(name, value);
  return out;
}

}  // namespace

// --- FormatContext -----------------------------------------------------------------------

std::optional<SourceSite> AssemblerContext::definition_site(std::string_view name) const {
  // The site is found under the qualified name, so the answer depends on the scope that is current
  // when the question is asked.
  if (const auto* site = find_in(symbols.definition_sites(), ctx_qualify_name(*this, name)))
    return SourceSite{site->file, site->line};
  return std::nullopt;
}

// Takes the exact table key, with no qualifying, unlike definition_site. A name without a recorded
// line gives 0, so 0 cannot be told from an absent entry.
std::uint64_t AssemblerContext::label_line(std::string_view name) const {
  const auto* line = find_in(symbols.label_lines(), name);
  return line ? *line : 0;
}

// The flag is set when a reference is recorded or the noted uses are committed, not when a use is
// noted. Asked before the commit, a name that has been used can still give false.
bool AssemblerContext::used_flag(std::string_view name) const {
  const auto* site = find_in(symbols.definition_sites(), name);
  return site && site->used != 0;
}

bool AssemblerContext::is_global(std::string_view name) const {
  // The GLOBAL list is made from the names GLOBAL listed: a name the listing lacks is not in
  // it, which spares a writer that asks about every name a walk of the list for most of them.
  if (!symbols.global.empty()) {
    if (find_in(symbols.global, name) == nullptr) return false;
    // The list holds each name of the map at most once: when it is as long as the map, it
    // holds them all, and a writer asking about every name walks no list.
    if (symbols.global_list.size() == symbols.global.size()) return true;
  }
  // Reached when the list is shorter or longer than the map, or when the map is empty and gives no
  // shortcut; then the list alone decides.
  return std::find(symbols.global_list.begin(), symbols.global_list.end(), name) != symbols.global_list.end();
}

// Exact-key counterpart of page_entry, which qualifies the name first. Both give a default
// BankEntry for a name without one, so callers need no separate test for absence.
BankEntry AssemblerContext::bank_entry(std::string_view name) const {
  const auto* entry = find_in(symbols.banks(), name);
  return entry ? *entry : BankEntry{};
}

std::optional<ScopeRecord> AssemblerContext::scope_record(std::string_view name) const {
  return symbols.scope_records().find(name);
}

std::vector<std::pair<std::string, std::int64_t>> AssemblerContext::iter_labels() const {
  return entries_of(symbols.labels());
}

std::vector<std::pair<std::string, ExprValue>> AssemblerContext::iter_constants() const {
  return entries_of(symbols.constants());
}

std::vector<std::string> AssemblerContext::iter_externs() const {
  std::vector<std::string> out;
  out.reserve(symbols.externs.size());
  for (std::uint32_t id = 0; id < symbols.externs.size(); ++id) out.emplace_back(symbols.externs.text(id));
  return out;
}

std::optional<std::uint16_t> AssemblerContext::section_of(std::string_view name) const {
  if (const auto* section = find_in(symbols.sections(), ctx_qualify_name(*this, name))) return *section;
  return std::nullopt;
}

bool AssemblerContext::is_keep_name(std::string_view name) const {
  return symbols.keep.find(name) != symbols.keep.end();
}

// Reads the label table alone under the exact key: no scope is applied and no builtin symbol is
// tried, as ctx_label_value does.
std::optional<std::int64_t> AssemblerContext::label_value_exact(std::string_view name) const {
  if (const auto* value = find_in(symbols.labels(), name)) return *value;
  return std::nullopt;
}

std::optional<SymbolicValue> AssemblerContext::extra_record(std::string_view name) const {
  if (const auto* record = find_in(symbols.symbolic_values(), ctx_qualify_name(*this, name))) return *record;
  return std::nullopt;
}

// --- EvalContext -------------------------------------------------------------------------

std::vector<SourceSite> AssemblerContext::reference_list(std::string_view name) const {
  return symbols.references.sites(ctx_qualify_name(*this, name));
}

std::int64_t AssemblerContext::statement_address() const { return session.statement_location; }

std::optional<std::int64_t> AssemblerContext::constant_value(std::string_view name) const {
  return ctx_constant_value(*this, name);
}

std::optional<std::string> AssemblerContext::constant_string(std::string_view name) const {
  return ctx_constant_string(*this, name);
}

std::optional<std::int64_t> AssemblerContext::label_value(std::string_view name) const {
  return ctx_label_value(*this, name);
}

std::string AssemblerContext::qualify_name(std::string_view name) const {
  return ctx_qualify_name(*this, name);
}

std::optional<std::int64_t> AssemblerContext::symbol_value(std::string_view name) const {
  return ctx_symbol_value(*this, name);
}

BankEntry AssemblerContext::page_entry(std::string_view name) const {
  const auto* entry = find_in(symbols.banks(), ctx_qualify_name(*this, name));
  return entry ? *entry : BankEntry{};
}

std::optional<std::int64_t> AssemblerContext::suffix_value(PseudoSuffix kind, std::string_view name,
                                                           bool global) const {
  // These three kinds are answered before the lookup, so they give 0 even for a name that has no
  // value.
  if (kind == PseudoSuffix::Run || kind == PseudoSuffix::Load || kind == PseudoSuffix::Size) return 0;
  const auto value = global ? symbol_value(name) : label_value(name);
  if (!value) return std::nullopt;
  // Slots are 8 KiB wide: 0xC123 >> 13 is 6. The mask keeps the index within 0 to 7 for values
  // beyond 16 bits too, so 0x12000 gives 9 & 7 = 1, and the unsigned cast makes a negative value
  // shift in zeros.
  const auto slot = static_cast<std::size_t>((static_cast<std::uint64_t>(*value) >> 13) & 7);
  if (kind == PseudoSuffix::Window) return *value;
  if (kind == PseudoSuffix::Slot) return static_cast<std::int64_t>(slot);
  const BankEntry entry = page_entry(name);
  std::uint16_t page = 0;
  if (entry.kind == BankKind::Page) {
    page = entry.number;
  } else if (entry.kind == BankKind::Runtime) {
    // A page left open until run time has no number to give here, so Page and bank queries get no
    // value, while Window and Slot were already answered above.
    return std::nullopt;
  } else {
    // Without a recorded page, the one mapped in the value's slot at this moment counts, so the
    // result can change when the slot table does.
    page = session.slot_pages[slot];
  }
  if (kind == PseudoSuffix::Page) return page;
  return bank_of_page(page);
}

// The qualified name is tried directly, and the resolver runs only on a miss. What it returns is
// again just a key: if struct_sizes lacks it, there is no value.
std::optional<std::int64_t> AssemblerContext::size_of(std::string_view name) const {
  if (const auto* size = find_in(symbols.struct_sizes, ctx_qualify_name(*this, name))) return *size;
  if (auto resolved = struct_resolve_in_scope(*this, name))
    if (const auto* size = find_in(symbols.struct_sizes, *resolved)) return *size;
  return std::nullopt;
}

// Same two steps as size_of, but the name is only folded, so the current module path plays no part
// in the first lookup.
std::optional<std::int64_t> AssemblerContext::size_of_global(std::string_view name) const {
  if (const auto* size = find_in(symbols.struct_sizes, fold(*this, name))) return *size;
  if (auto resolved = struct_resolve_global(*this, name))
    if (const auto* size = find_in(symbols.struct_sizes, *resolved)) return *size;
  return std::nullopt;
}

std::string AssemblerContext::current_module_path() const { return session.scope.module_path; }

bool AssemblerContext::case_insensitive() const { return symbols.case_insensitive; }

bool AssemblerContext::is_extern(std::string_view name) const { return ctx_is_extern(*this, name); }

// No value means the name may be used. Otherwise the first library that hides it is reported. With
// library "gfx" listing only "gfx.draw", a use of "gfx.tmp" from module "main" gives {"tmp",
// "gfx"}; the same use from "gfx" or "gfx.inner" gives nothing.
std::optional<LibraryPrivacy> AssemblerContext::library_privacy(std::string_view name) const {
  if (symbols.interfaces.empty()) return std::nullopt;
  const std::string q = ctx_qualify_name(*this, name);
  const std::string m = fold(*this, session.scope.module_path);
  for (const auto& [library, entry] : symbols.interfaces) {
    const std::string l = fold(*this, library);
    // The dot keeps a sibling apart: "gfx2.x" starts with "gfx" but not with "gfx.".
    const std::string p = l + ".";
    // Only a reference from outside the library to a name inside it can be private.
    if (!(starts_with(q, p) && m != l && !starts_with(m, p))) continue;
    bool is_public = false;
    for (const std::string& listed : entry.names) {
      const std::string f = fold(*this, listed);
      if (f == q) {
        is_public = true;
        break;
      }
      // A name below a listed one is public if it is a recorded member of that struct instance, or
      // if it is no label at all. A plain label such as "gfx.draw.loop" is not opened by listing
      // "gfx.draw", though a later entry may still list it.
      if (starts_with(q, f + ".")) {
        const auto* instances = find_in(symbols.struct_instances, f);
        const bool instance_member =
            instances && std::find(instances->begin(), instances->end(), q) != instances->end();
        if (instance_member || !symbols.labels().count(q)) {
          is_public = true;
          break;
        }
      }
    }
    // A name public in this library goes on to the next one, since with nested libraries another
    // prefix may match it too. The dot is cut off along with the prefix, and the library keeps its
    // unfolded spelling.
    if (!is_public) return LibraryPrivacy{q.substr(p.size()), library};
  }
  return std::nullopt;
}

Result<ExprValue, AsmError> AssemblerContext::symbol_operand(std::string_view name) {
  return ctx_symbol_operand(*this, name);
}

void AssemblerContext::note_reference(std::string_view name) {
  ctx_note_reference(*this, name);
}

// The name is folded but not qualified, and the use is marked global, where ctx_note_reference
// qualifies it and marks it as not global.
void AssemblerContext::note_global_reference(std::string_view name) {
  ctx_record_symbol_use(*this, fold(*this, name), true);
}

// Each token becomes one argument; nothing is evaluated across tokens. An identifier is tried as a
// numeric constant, then as a label, and is passed as its own text if neither has a value. With N
// equal to 5, the tokens N and 3 give 5 and 3.
std::vector<ExprValue> script_call_arguments(const AssemblerContext& context, std::span<const Token> args) {
  std::vector<ExprValue> values;
  values.reserve(args.size());
  for (const Token& token : args) {
    if (token.kind == TokenKind::Identifier) {
      if (auto c = ctx_constant_value(context, token.text)) {
        values.emplace_back(*c);
      } else if (auto l = ctx_label_value(context, token.text)) {
        values.emplace_back(*l);
      } else {
        values.emplace_back(token.text);
      }
    } else if (token.kind == TokenKind::Number) {
      values.emplace_back(token.number);
    } else {
      values.emplace_back(token_display(token));
    }
  }
  return values;
}

bool script_defines_function(const ScriptEngine& engine, const CompiledScript& script,
                             std::string_view function) {
  const std::vector<std::string> names = engine.defined_functions(script);
  return std::find(names.begin(), names.end(), function) != names.end();
}

Result<ExprValue, AsmError> AssemblerContext::call_script_function(std::string_view function,
                                                                   std::span<const Token> args) {
  // Only the pointer is copied under the lock. The call then runs with the lock free, and the copy
  // keeps the engine alive until it returns even if the handle is given another engine.
  std::shared_ptr<ScriptEngine> engine =
      script_engine.with([](const std::shared_ptr<ScriptEngine>& e) { return e; });
  // Without an engine no script can define the function.
  if (!engine) return Err{AsmError::make(AsmErrorKind::UndefinedScriptFunction, function)};
  AssemblerContext call_copy = assembler_context_clone(*this);
  // Set on the clone alone, so this context's own flag needs no restoring on any way out of the
  // call.
  call_copy.in_vesk_expression = true;
  std::vector<ExprValue> arguments = script_call_arguments(*this, args);
  return engine->call_function(call_copy, function, std::move(arguments));
}

}  // namespace morvane
