// The decision pass: between the first pass and the emit pass it records fall-through
// edges, sweeps unreached MODULE and LIBRARY code under --gc-modules/--gc-libraries,
// moves MODULE bodies behind the main code, lays every chunk out again and checks the
// values that the first pass settled before the bodies were placed.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/decide_pass.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/place_chunks.hpp"
#include "assembler/section_open.hpp"
#include "context/device.hpp"
#include "support/speed_switch.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

const std::string* owner_of(const SymbolTables& t, std::string_view label) {
  auto it = t.owners().find(label);
  return it == t.owners().end() ? nullptr : &it->second;
}

// Which labels execution falls into from the label before them. A label is
// looked up by its number in the name index, which the extents and owners share. Only
// the sweep follows the edges: without it a mark for each label that falls through is
// kept, as no unused-label warning names those.
void record_fall_through(Assembler& assembler) {
  AssemblerContext& ctx = assembler.ctx;
  const SymbolTables& t = ctx.symbols;
  const bool sweeping = assembler.gc_modules || assembler.gc_libraries;
  FallThroughLinks links;
  links.clear_marks(t.names.size());
  std::uint32_t previous = NameIndex::kNone;
  const std::string* previous_owner = nullptr;  // owner of the previous label
  const CodeChunk* last = nullptr;
  for (const CodeChunk& chunk : assembler.chunks) {
    for (const std::string_view label : assembler.chunk_sources.labels_of(chunk.labels)) {
      const std::uint32_t id = t.names.find(label, text_hash(label));
      if (t.extents().find_id(id) == t.extents().end()) continue;
      const auto owner = t.owners().find_id(id);
      const std::string* b = owner == t.owners().end() ? nullptr : &owner->second;
      if (previous != NameIndex::kNone && (last == nullptr || !last->ends_flow)) {
        const std::string* a = previous_owner;
        if ((a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && *a == *b)) {
          links.mark(previous);
          if (sweeping) links.edges.emplace_back(previous, id);
        }
      }
      previous = id;
      previous_owner = b;
      last = nullptr;
    }
    if (previous != NameIndex::kNone) last = &chunk;
  }
  if (sweeping) std::ranges::stable_sort(links.edges, {}, [](const auto& edge) { return edge.first; });
  ctx.decision_links = std::move(links);
}

bool is_library_module(const Assembler& assembler, const std::string& module) {
  const std::string folded = fold(assembler.ctx, module);
  for (const LibraryDecl& library : assembler.ctx.session.libraries) {
    if (folded == library.name) return true;
    if (folded.size() > library.name.size() && folded.compare(0, library.name.size(), library.name) == 0 &&
        folded[library.name.size()] == '.')
      return true;
  }
  return false;
}

// The walk: every label that the roots reach through references, fall-through
// edges and STRUCT instances.
std::unordered_set<std::string> reached_labels(const Assembler& assembler) {
  const AssemblerContext& ctx = assembler.ctx;
  const SymbolTables& t = ctx.symbols;
  std::vector<std::string> work;
  for (const auto& [label, extent] : t.extents())
    if (!t.owners().count(label)) work.emplace_back(label);
  const auto scope_references = t.references.names_by_scope();
  if (auto top = scope_references.find(""); top != scope_references.end())
    work.insert(work.end(), top->second.begin(), top->second.end());
  for (const auto& [name, position] : t.keep) work.push_back(name);
  for (const auto& [name, position] : t.global) work.push_back(name);

  // The scope whose STRUCT instance made a member label; the smallest scope name when
  // several did, so the walk does not depend on table order.
  std::unordered_map<std::string, std::string> instance_scope;
  for (const auto& [scope, members] : t.struct_instances) {
    for (const std::string& member : members) {
      auto [it, fresh] = instance_scope.emplace(member, scope);
      if (!fresh && scope < it->second) it->second = scope;
    }
  }

  std::unordered_set<std::string> reached;
  while (!work.empty()) {
    std::string name = std::move(work.back());
    work.pop_back();
    if (!reached.insert(name).second) continue;
    if (auto refs = scope_references.find(name); refs != scope_references.end())
      work.insert(work.end(), refs->second.begin(), refs->second.end());
    for (const auto& [from, to] : ctx.decision_links.targets_of(t.names, name)) work.emplace_back(t.names.text(to));
    if (auto scope = instance_scope.find(name); scope != instance_scope.end()) work.push_back(scope->second);
    // A local label (`func.loop`) lives in the code of its global label: reaching it
    // reaches that label too, or a jump into a loop would lose the loop's code.
    if (!t.extents().count(name)) {
      for (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0; dot = name.rfind('.', dot - 1)) {
        std::string prefix = name.substr(0, dot);
        if (t.extents().count(prefix)) {
          work.push_back(std::move(prefix));
          break;
        }
      }
    }
  }
  return reached;
}

struct DiscardedExtent {
  std::optional<std::uint32_t> virtual_block;
  std::int64_t start = 0;
  std::int64_t end = 0;
  BankEntry bank;
};

bool chunk_in_extent(const ChunkSourceStore& store, const CodeChunk& chunk, const DiscardedExtent& extent) {
  const auto pc = static_cast<std::int64_t>(chunk.pc);
  if (pc < extent.start || pc >= extent.end) return false;
  if (store.setting_of(chunk).virtual_block != extent.virtual_block) return false;
  if (extent.bank.kind == BankKind::Absent) return true;
  const BankEntry own = chunk_bank_page(store, chunk);
  return own.kind == extent.bank.kind && (own.kind != BankKind::Page || own.number == extent.bank.number);
}

// The labels nobody reaches become the discarded set; returns which chunks go.
std::vector<bool> sweep(Assembler& assembler) {
  std::vector<bool> discarded(assembler.chunks.size(), false);
  if (!assembler.gc_modules && !assembler.gc_libraries) return discarded;
  const SymbolTables& t = assembler.ctx.symbols;
  const std::unordered_set<std::string> reached = reached_labels(assembler);
  std::set<std::string> candidates;
  for (const auto& [label, extent] : t.extents()) {
    const std::string* owner = owner_of(t, label);
    if (owner == nullptr || reached.count(std::string(label))) continue;
    if (!assembler.gc_modules && !is_library_module(assembler, *owner)) continue;
    candidates.emplace(label);
  }
  std::vector<DiscardedExtent> extents;
  for (const std::string& label : candidates) {
    DiscardedExtent extent;
    if (auto block = t.virtual_labels().find(label); block != t.virtual_labels().end())
      extent.virtual_block = block->second;
    const LabelExtent& range = t.extents().at(label);
    extent.start = range.start;
    extent.end = range.end;
    if (auto bank = t.banks().find(label); bank != t.banks().end()) extent.bank = bank->second;
    extents.push_back(extent);
  }
  for (std::size_t i = 0; i < assembler.chunks.size(); ++i) {
    const CodeChunk& chunk = assembler.chunks[i];
    discarded[i] = std::any_of(extents.begin(), extents.end(),
                               [&](const DiscardedExtent& e) { return chunk_in_extent(assembler.chunk_sources, chunk, e); });
  }
  assembler.ctx.swept_names = std::unordered_set<std::string>(candidates.begin(), candidates.end());
  return discarded;
}

// What reorder did to the list of chunks.
enum class Reordered : std::uint8_t {
  Nothing,   // no chunk went and no MODULE body was there to move
  KeptOrder, // the bodies stood behind the other chunks already
  Changed,   // chunks went or changed places
};

// The chunks of MODULE bodies go behind every other chunk; swept chunks go.
Reordered reorder(Assembler& assembler, const std::vector<bool>& discarded) {
  const bool any_discarded = std::find(discarded.begin(), discarded.end(), true) != discarded.end();
  const bool any_body = std::any_of(assembler.chunks.begin(), assembler.chunks.end(),
                                    [](const CodeChunk& c) { return c.in_module; });
  if (!any_discarded && !any_body) return Reordered::Nothing;
  ChunkList main_code;
  ChunkList bodies;
  bool moved = any_discarded;
  for (std::size_t i = 0; i < assembler.chunks.size(); ++i) {
    if (discarded[i]) continue;
    CodeChunk& chunk = assembler.chunks[i];
    moved = moved || (!chunk.in_module && !bodies.empty());
    (chunk.in_module ? bodies : main_code).push_back(std::move(chunk));
  }
  for (CodeChunk& chunk : bodies) main_code.push_back(std::move(chunk));
  assembler.chunks = std::move(main_code);
  return moved ? Reordered::Changed : Reordered::KeptOrder;
}

// With object output, the list a chunk is laid out in: its section's (a chunk without a
// section goes to the first, a section index beyond the last to the last).
std::size_t object_list_of(const Assembler& assembler, const CodeChunk& chunk) {
  const std::size_t lists = std::max<std::size_t>(1, assembler.sections.size());
  const std::optional<std::uint16_t> section = assembler.chunk_sources.setting_of(chunk).section;
  return section ? std::min<std::size_t>(*section, lists - 1) : 0;
}

// With object output, before the layout: the code of a source without SECTION becomes the
// object's one ".text" section, as the code before a first SECTION is, so that it is laid
// out, sized and given its reserved runs the same way; and the chunks are put in the order
// of their sections, the order the layout leaves them in.
// Gives whether it moved any chunk.
bool group_by_section(Assembler& assembler) {
  if (assembler.sections.empty() && !assembler.chunks.empty()) {
    SectionRecord text;
    text.name = ".text";
    text.flags = kSectionCode;
    assembler.sections.push_back(std::move(text));
  }
  const auto by_list = [&](const CodeChunk& a, const CodeChunk& b) {
    return object_list_of(assembler, a) < object_list_of(assembler, b);
  };
  // Code usually comes section by section already; a stable sort of it would move every chunk.
  if (std::is_sorted(assembler.chunks.begin(), assembler.chunks.end(), by_list)) return false;
  std::stable_sort(assembler.chunks.begin(), assembler.chunks.end(), by_list);
  return true;
}

// With object output: one run per section, each from address 0, the physical
// addresses continuing; the section records learn their sizes and reserved runs. The
// chunks stand in the order of their sections already (group_by_section), so each
// section's run is laid out where it stands, without moving the chunks into lists of
// their own and back. Gives whether any chunk now stands elsewhere than the first pass
// put it.
bool layout_sections(Assembler& assembler, std::vector<std::uint32_t>& label_ids) {
  const std::size_t lists = std::max<std::size_t>(1, assembler.sections.size());
  ChunkList& chunks = assembler.chunks;
  std::uint64_t phys = 0;
  std::uint64_t content = 0;
  bool moved = false;
  auto run_begin = chunks.begin();
  for (std::size_t k = 0; k < lists; ++k) {
    // With one list every chunk is in it.
    auto run_end = lists == 1 ? chunks.end() : run_begin;
    while (run_end != chunks.end() && object_list_of(assembler, *run_end) == k) ++run_end;
    for (auto it = run_begin; it != run_end; ++it)
      for (const std::string_view label : assembler.chunk_sources.labels_of(it->labels)) {
        const std::uint32_t id = assembler.ctx.symbols.names.intern(label, text_hash(label));
        assembler.ctx.symbols.sections().assign_id(id, static_cast<std::uint16_t>(k));
        label_ids.push_back(id);
      }
    const PlacedEnd end = place_chunks(run_begin, run_end, assembler.chunk_sources, assembler.ctx, 0, phys);
    moved = moved || end.moved;
    phys = end.phys;
    if (k < assembler.sections.size()) {
      SectionRecord& record = assembler.sections[k];
      // Only the code before the first SECTION can follow an ORG, and then starts there.
      record.start_address = run_begin == run_end ? 0 : static_cast<std::int64_t>(run_begin->pc);
      record.end_address = static_cast<std::int64_t>(end.pc);
      record.start_emit = static_cast<std::int64_t>(content);
      record.reserved_runs.clear();
      std::uint64_t offset = 0;
      std::uint64_t reserve = 0;
      for (auto it = run_begin; it != run_end; ++it) {
        const CodeChunk& chunk = *it;
        const std::uint64_t reserved = chunk_reserved_size(chunk);
        const std::uint64_t own = data_items_size(chunk.items) - reserved;
        if (own > 0 && reserve != 0) {
          record.reserved_runs.push_back(ReservedRun{offset, reserve});
          reserve = 0;
        }
        offset += own;
        reserve += reserved;
      }
      content += offset;
      record.end_emit = static_cast<std::int64_t>(content);
    }
    run_begin = run_end;
  }
  return moved;
}

// Where the first pass put each chunk, in chunk order, kept as steps from the chunk
// before: most chunks start a few bytes after the one before them, so a step takes a
// byte, and the rare long or backward step (ORG, a MODULE body moved behind the code) is
// kept whole on the side. Read back in chunk order, one chunk after another.
class FirstAddresses {
 public:
  explicit FirstAddresses(const ChunkList& chunks) {
    steps_.reserve(chunks.size());
    std::uint64_t previous = 0;
    for (const CodeChunk& chunk : chunks) {
      const std::uint64_t step = chunk.pc - previous;
      if (step < kWhole) {
        steps_.push_back(static_cast<std::uint8_t>(step));
      } else {
        steps_.push_back(kWhole);
        whole_.push_back(chunk.pc);
        ascending_ = ascending_ && chunk.pc >= previous;
      }
      previous = chunk.pc;
    }
  }

  std::size_t size() const { return steps_.size(); }
  // True when no chunk starts below the one before it.
  bool ascending() const { return ascending_; }

  // The addresses from the first chunk on.
  class Reader {
   public:
    explicit Reader(const FirstAddresses& addresses) : addresses_(addresses) {}
    std::uint64_t next() {
      const std::uint8_t step = addresses_.steps_[step_at_++];
      pc_ = step == kWhole ? addresses_.whole_[whole_at_++] : pc_ + step;
      return pc_;
    }

   private:
    const FirstAddresses& addresses_;
    std::size_t step_at_ = 0;
    std::size_t whole_at_ = 0;
    std::uint64_t pc_ = 0;
  };

 private:
  static constexpr std::uint8_t kWhole = 0xFF;

  std::vector<std::uint8_t> steps_;
  std::vector<std::uint64_t> whole_;
  bool ascending_ = true;
};

// Whether a chunk was made under an ALIGN request, whose padding placement works out again.
bool asks_alignment(const Assembler& assembler) {
  const std::vector<ChunkSetting>& settings = assembler.chunk_sources.settings;
  return std::any_of(settings.begin(), settings.end(), [](const ChunkSetting& s) { return s.align != 0; });
}

AsmDiagnostic diagnostic_at_source(Severity severity, const AsmError& error, const ChunkSource& source) {
  AsmDiagnostic diag = diag_from_asm_error(severity, asm_error_code(error),
                                           DiagLocation{source.file, static_cast<std::int64_t>(source.line), source.column},
                                           error);
  diag.source_line = source.line_text;
  return diag;
}

// A count worked out from `$` is wrong once its line has moved.
void warn_moved_location_reads(Assembler& assembler, const FirstAddresses& first) {
  const std::size_t count = std::min(first.size(), assembler.chunks.size());
  FirstAddresses::Reader old_pcs(first);
  for (std::size_t i = 0; i < count; ++i) {
    const CodeChunk& chunk = assembler.chunks[i];
    const std::uint64_t old_pc = old_pcs.next();
    if (!chunk.reads_location || !chunk.has_source() || chunk.pc == old_pc) continue;
    const ChunkSource source = assembler.chunk_sources.source_of(chunk);
    AsmError error =
        AsmError::make(AsmErrorKind::SizeFromDollarMismatch, format_hex_word(old_pc), format_hex_word(chunk.pc));
    AsmDiagnostic diag = diagnostic_at_source(Severity::Warning, error, source);
    diag.help = "use ALIGN, which is applied after the body is placed";
    if (source.read_file != source.file || source.read_line != source.line)
      diag = diag_add_assembled_here_note(std::move(diag),
                                          DiagLocation{source.read_file, static_cast<std::int64_t>(source.read_line), 0});
    assembler.warnings.push_back(std::move(diag));
  }
}

// Placing a body behind the main code can push it past the top of the address space,
// where the emit pass could not write it. That is reported once, at the first such line.
void report_placed_past_top(Assembler& assembler, const FirstAddresses& first) {
  constexpr std::uint64_t kTop = 0x10000;
  const std::size_t count = std::min(first.size(), assembler.chunks.size());
  FirstAddresses::Reader old_pcs(first);
  for (std::size_t i = 0; i < count; ++i) {
    const CodeChunk& chunk = assembler.chunks[i];
    const std::uint64_t old_pc = old_pcs.next();
    const std::uint64_t size = data_items_size(chunk.items);
    if (size == 0 || assembler.chunk_sources.setting_of(chunk).virtual_block || chunk.pc + size <= kTop ||
        old_pc + size > kTop)
      continue;
    // Plain data chunks keep no source line; the nearest label before them that has a
    // definition site says where it is.
    const auto& sites = assembler.ctx.symbols.definition_sites();
    auto label_site = sites.end();
    for (std::size_t j = i + 1; j-- > 0 && label_site == sites.end();) {
      const LabelTexts labels = assembler.chunk_sources.labels_of(assembler.chunks[j].labels);
      for (std::size_t k = labels.size(); k-- > 0 && label_site == sites.end();) label_site = sites.find(labels[k]);
    }
    AsmError error(AsmErrorKind::AddressOverflow);
    const DiagLocation where = label_site == sites.end()
                                   ? DiagLocation{assembler.source_path, -1, 0}
                                   : DiagLocation{label_site->second.file, label_site->second.line, 0};
    AsmDiagnostic diag =
        chunk.has_source()
            ? diagnostic_at_source(Severity::Error, error, assembler.chunk_sources.source_of(chunk))
            : diag_from_asm_error(Severity::Error, asm_error_code(error), where, error);
    diag.help = fmt::format("placed at {}, behind the code outside MODULE bodies", format_hex_word(chunk.pc));
    assembler.errors.push_back(std::move(diag));
    return;
  }
}

struct ChunkMove {
  std::size_t section = 0;  // with object output, where every section counts from 0
  std::uint64_t old_pc = 0;
  std::uint64_t displacement = 0;
  BankEntry bank;
};

// Recorded lines follow their code; every label learns its bank or page.
// A record takes the move of the last chunk, by old address, that starts at or before it.
// Where the old addresses ascend in chunk order, a chunk that moves as the one before it
// does (same displacement, same bank) adds no entry: a record finds that one instead.
// `label_ids` holds the number of each chunk's labels in chunk order when the layout gave
// them, else is empty.
void move_line_records(Assembler& assembler, const FirstAddresses& first, std::span<const std::uint32_t> label_ids) {
  const bool object = assembler.settings.output_kind == OutputKind::Obj;
  if (assembler.sld_path.empty() && !object) return;
  // With object output the addresses of each section count from 0: a record looks among the
  // moves of its own section (a record or chunk without a section is in the first).
  const std::size_t lists = std::max<std::size_t>(1, assembler.sections.size());
  const auto section_key = [&](std::optional<std::uint16_t> section) -> std::size_t {
    return object && section ? std::min<std::size_t>(*section, lists - 1) : 0;
  };
  std::vector<ChunkMove> moves;
  const std::size_t count = std::min(first.size(), assembler.chunks.size());
  // An object's chunks stand in the order of their sections: where the old addresses ascend
  // too, the moves ascend by section and old address as they are made.
  const bool ascending = first.ascending();
  std::vector<BankEntry> banks;  // of each chunk, for its labels below
  banks.reserve(count);
  FirstAddresses::Reader old_pcs(first);
  for (std::size_t i = 0; i < count; ++i) {
    const CodeChunk& chunk = assembler.chunks[i];
    const std::uint64_t old_pc = old_pcs.next();
    const ChunkMove move{section_key(assembler.chunk_sources.setting_of(chunk).section), old_pc,
                         chunk.pc - old_pc, chunk_bank_page(assembler.chunk_sources, chunk)};
    banks.push_back(move.bank);
    if (ascending && !moves.empty() && moves.back().section == move.section &&
        moves.back().displacement == move.displacement && moves.back().bank == move.bank)
      continue;
    moves.push_back(move);
  }
  // An object's code usually came section by section, each ascending: already in order.
  const auto by_place = [](const ChunkMove& a, const ChunkMove& b) {
    return std::tie(a.section, a.old_pc) < std::tie(b.section, b.old_pc);
  };
  if (!ascending && !std::is_sorted(moves.begin(), moves.end(), by_place))
    std::stable_sort(moves.begin(), moves.end(), by_place);
  const DeviceGeometry& geometry = assembler.settings.device.geometry();
  const auto before_move = [](const std::pair<std::size_t, std::uint64_t>& at, const ChunkMove& m) {
    return std::tie(at.first, at.second) < std::tie(m.section, m.old_pc);
  };
  // The records follow their chunks, so the move a record takes is mostly the one the record
  // before took or one a step or two on: looked for there first, then searched for.
  auto hint = moves.begin();
  for (LineRecord& record : assembler.line_records) {
    const std::size_t section = section_key(record.section);
    const std::pair at{section, static_cast<std::uint64_t>(record.address)};
    auto after = hint;
    if (after != moves.begin() && before_move(at, *(after - 1))) {
      after = std::upper_bound(moves.begin(), after, at, before_move);
    } else {
      for (int step = 0; step < 4 && after != moves.end() && !before_move(at, *after); ++step) ++after;
      if (after != moves.end() && !before_move(at, *after)) after = std::upper_bound(after, moves.end(), at, before_move);
    }
    hint = after;
    if (after == moves.begin() || (after - 1)->section != section) continue;
    const ChunkMove& move = *(after - 1);
    record.address = static_cast<std::int64_t>(static_cast<std::uint64_t>(record.address) + move.displacement);
    if (move.bank.kind == BankKind::Page)
      record.page =
          geometry.page_size == 8192 ? move.bank.number : std::min<std::int64_t>(move.bank.number / 2, 255);
    else
      record.page = -1;
  }
  std::size_t at = 0;
  std::size_t next_id = 0;
  for (const CodeChunk& chunk : assembler.chunks) {
    const BankEntry bank = at < banks.size() ? banks[at] : chunk_bank_page(assembler.chunk_sources, chunk);
    ++at;
    for (const std::string_view label : assembler.chunk_sources.labels_of(chunk.labels)) {
      if (next_id < label_ids.size())
        assembler.ctx.symbols.banks().assign_id(label_ids[next_id++], bank);
      else
        assembler.ctx.symbols.banks()[label] = bank;
    }
  }
}

// Built-in counters such as `_tstates` or `_line` hold their end-of-pass values here, not
// the values at the statement; a value that reads one cannot be checked again.
bool reads_running_counter(const Assembler& assembler, const std::vector<Token>& tokens) {
  for (const Token& token : tokens) {
    if (!token.is(TokenKind::Identifier) && !token.is(TokenKind::GlobalRef)) continue;
    if (!ctx_builtin_symbol(assembler.ctx, token.text)) continue;
    const std::string lower = utf8_to_lower(token.text);
    if (lower != "asmpc" && lower != "_asmpc") return true;
  }
  return false;
}

// Values settled in the first pass by reading a label are evaluated again now
// that the labels are final.
void recheck_settled_values(Assembler& assembler) {
  SessionState& s = assembler.ctx.session;
  const ScopeNames saved_scope = s.scope;
  const std::int64_t saved_location = s.statement_location;
  std::vector<SettledValueRecord> records = std::exchange(assembler.settled_values, {});
  for (const SettledValueRecord& record : records) {
    if (reads_running_counter(assembler, record.tokens)) continue;
    s.scope = record.scopes;
    s.statement_location = static_cast<std::int64_t>(section_value_at_position(
        assembler.chunks, assembler.chunk_sources, DeferredKey{record.virtual_block, record.section, record.in_module}, record.chunk_index,
        record.asmpc));
    auto value = expr_parse_eval_value(assembler, record.tokens);
    if (!value || !value->is_number()) continue;
    const std::int64_t now = value->number();
    ChunkSource where;
    where.file = record.file;
    where.line = record.line;
    where.column = record.column;
    where.line_text = record.line_text;
    switch (record.what) {
      case SettledWhat::Named: {
        if (now == record.value) break;
        const auto constants = assembler.ctx.symbols.constants();
        if (auto it = constants.find(record.name); it != constants.end()) it->second = ExprValue(now);
        AsmDiagnostic diag = diagnostic_at_source(
            Severity::Warning, AsmError::make(AsmErrorKind::ValueChangedByPlacement, record.name, record.value, now),
            where);
        diag.help = "a constant that reads a label in a MODULE body is evaluated before the body is placed";
        assembler.warnings.push_back(std::move(diag));
        break;
      }
      case SettledWhat::IfCondition: {
        if ((now != 0) == (record.value != 0)) break;
        AsmDiagnostic diag = diagnostic_at_source(
            Severity::Error, AsmError::make(AsmErrorKind::IfConditionChangedByPlacement, record.value, now), where);
        diag.help = "compare against a value settled while the source is read, or test at run time";
        assembler.errors.push_back(std::move(diag));
        break;
      }
      case SettledWhat::Count: {
        if (now == record.value) break;
        AsmDiagnostic diag = diagnostic_at_source(
            Severity::Error, AsmError::make(AsmErrorKind::CountChangedByPlacement, record.value, now), where);
        diag.help = "a count is settled where it is written. Use a constant expression, or ALIGN";
        assembler.errors.push_back(std::move(diag));
        break;
      }
    }
  }
  s.statement_location = saved_location;
  s.scope = saved_scope;
}

}  // namespace

std::uint64_t section_value_at_position(const ChunkList& chunks, const ChunkSourceStore& store, const DeferredKey& key,
                                        std::uint64_t chunk_index, std::uint64_t asmpc) {
  const CodeChunk* at_or_after = nullptr;
  const CodeChunk* before = nullptr;
  for (const CodeChunk& chunk : chunks) {
    if (!deferred_key_eq(key, store, chunk)) continue;
    if (chunk.index >= chunk_index) {
      if (at_or_after == nullptr || chunk.index < at_or_after->index) at_or_after = &chunk;
    } else if (before == nullptr || chunk.index > before->index) {
      before = &chunk;
    }
  }
  if (at_or_after != nullptr) return at_or_after->pc;
  if (before != nullptr) return before->pc + data_items_size(before->items);
  return asmpc;
}

BankEntry chunk_bank_page(const ChunkSourceStore& store, const CodeChunk& chunk) {
  const ChunkSetting& setting = store.setting_of(chunk);
  if (setting.virtual_target.kind != BankKind::Absent) return setting.virtual_target;
  const auto slot = static_cast<std::size_t>((chunk.pc >> 13) & 7);
  if ((setting.paged_slots >> slot) & 1) return {BankKind::Runtime, 0};
  return {BankKind::Page, setting.slot_pages[slot]};
}

Result<void, AsmDiagnostic> asm_decide_pass(Assembler& assembler) {
  if (assembler.settings.output_kind == OutputKind::Obj) {
    const char* refused = assembler.gc_modules ? "--gc-modules" : assembler.gc_libraries ? "--gc-libraries" : nullptr;
    if (refused != nullptr) {
      AsmError error = AsmError::make(AsmErrorKind::NotAllowedWithObject, std::string(refused));
      return Err{diag_from_asm_error(Severity::Error, asm_error_code(error), DiagLocation{assembler.source_path, -1, 0},
                                     error)};
    }
  }
  record_fall_through(assembler);
  const std::vector<bool> discarded = sweep(assembler);
  // Where the first pass put the code: the start of the whole run, and each position's pc.
  const std::uint64_t start = assembler.chunks.empty() ? assembler.origin : assembler.chunks.front().pc;
  const std::uint64_t start_phys = assembler.chunks.empty() ? start : assembler.chunks.front().phys;
  const Reordered reordered = reorder(assembler, discarded);
  const bool object = assembler.settings.output_kind == OutputKind::Obj;
  const bool regrouped = object && group_by_section(assembler);
  // With no chunk gone or moved behind others, no ALIGN and no sections to lay out, placing
  // the chunks again gives each the address it has: only the chunks the emit pass writes
  // again are visited after this.
  const bool placed_already = reordered == Reordered::Nothing && !object && !asks_alignment(assembler) &&
                              speed_switch_on(kSettledSkipVariable);
  std::optional<FirstAddresses> first;
  if (!placed_already || !assembler.sld_path.empty()) first.emplace(assembler.chunks);
  bool moved = false;
  std::vector<std::uint32_t> label_ids;  // the numbers of the chunks' labels, as the layout met them
  if (object)
    moved = layout_sections(assembler, label_ids) || regrouped;
  else if (!placed_already)
    moved = place_chunks(assembler.chunks, assembler.chunk_sources, assembler.ctx, start, start_phys).moved;
  if (!placed_already) {
    if (!object) report_placed_past_top(assembler, *first);
    warn_moved_location_reads(assembler, *first);
  }
  if (first) move_line_records(assembler, *first, label_ids);
  recheck_settled_values(assembler);
  // An object's chunks stay put when its code came section by section, each from address 0.
  assembler.settled.placement_kept = reordered != Reordered::Changed && !moved;
  return {};
}

}  // namespace morvane
