// The first pass's note of changeable chunks and the emit pass's choice between writing
// only those and writing every chunk again.
#include "assembler/settled_chunks.hpp"

#include "assembler/assembler.hpp"
#include "support/speed_switch.hpp"

namespace morvane {

// Each written chunk ends in one of three ways: a failed or oversized one gives up the whole
// first-pass image, one with settled values keeps its bytes and its relocation records, and any
// other is listed as changeable with the place of its bytes in the code stream.
void settled_note_written(Assembler& assembler, const CodeChunk& chunk, bool written_ok, std::uint64_t code_before,
                          std::size_t gathered_before) {
  SettledChunks& settled = assembler.settled;
  std::vector<GatheredRelocation>& gathered = settled.gathering.records;
  const std::uint64_t count = assembler.emitter.memory.code.size() - code_before;
  // The size limit is what makes the narrowing to the 32-bit `code_count` below lossless. Nothing
  // here sets `image_exact` back to true, so one such chunk makes settled_plan refuse for the
  // whole assembly.
  if (!written_ok || count > UINT32_MAX) {
    settled.image_exact = false;
    gathered.resize(gathered_before);
    return;
  }
  // Tested before the split into settled and changeable, so both kinds count. Only the first match
  // is kept, and a chunk without bytes is passed over.
  if (settled.first_low_chunk == SettledChunks::kNone && chunk.pc <= 0x3FFF && data_items_size(chunk.items) > 0)
    settled.first_low_chunk = chunk.index;
  if (assembler.emitter.values_settled) {
    // The emit pass, which does not write this chunk again, takes these records as they are.
    const std::optional<std::uint16_t> section = assembler.chunk_sources.setting_of(chunk).section;
    // Records from `gathered_before` on are this chunk's own. With 5 before and 7 now, entries 5
    // and 6 get its index and section.
    for (std::size_t i = gathered_before; i < gathered.size(); ++i) {
      gathered[i].chunk = chunk.index;
      gathered[i].record.section = section;
    }
    return;
  }
  // This chunk will be written again, so the records gathered for it must not stay beside the
  // settled ones.
  gathered.resize(gathered_before);
  settled.changeable.push_back(ChangeableChunk{chunk.index, static_cast<std::uint32_t>(count), code_before});
}

bool settled_gathers_relocations(const Assembler& assembler) {
  return speed_switch_on(kSettledRelocsVariable) && speed_switch_on(kSettledSkipVariable) &&
         assembler.settings.output_kind == OutputKind::Obj && assembler.emitter.reloc_mode == 2 &&
         !assembler.ctx.session.symbol_uses.with([](const SymbolUseLog& uses) { return uses.taking(); });
}

// The name check comes before any record is touched, so a false result leaves the gathering as it
// was.
bool settled_resolve_relocations(Assembler& assembler) {
  const SymbolTables& symbols = assembler.ctx.symbols;
  RelocationGathering& gathering = assembler.settled.gathering;
  // A name both EXTERN and defined stands for its definition, which the first pass may not
  // have read yet.
  if (gathering.has_extern)
    for (std::uint32_t extern_id = 0; extern_id < symbols.externs.size(); ++extern_id) {
      const std::string_view name = symbols.externs.text(extern_id);
      const std::uint32_t id = symbols.names.find(name, text_hash(name));
      if (id != NameIndex::kNone &&
          (symbols.labels().find_id(id) != symbols.labels().end() ||
           symbols.constants().find_id(id) != symbols.constants().end()))
        return false;
    }
  const auto sections = symbols.sections();
  std::erase_if(gathering.records, [&](GatheredRelocation& gathered) {
    // Without a label there is no section to look up, and the record stays as gathered.
    if (gathered.label == GatheredRelocation::kNoLabel) return false;
    std::optional<std::uint16_t> section;
    if (auto it = sections.find_id(gathered.label); it != sections.end()) section = it->second;
    if (!gathered.relative) {
      std::visit(
          [&](auto& form) {
            // Target forms that carry no section identity compile to nothing here.
            if constexpr (requires { form.identity.section; }) form.identity.section = section;
          },
          std::get<RelocExpr>(gathered.record.target));
      return false;
    }
    // A relative jump to a label of its own section needs no record.
    const std::uint16_t there = section.value_or(0);
    // A missing section counts as 0 on both sides. A jump in section 1 to a label in section 1 is
    // dropped; to a label in section 2 it stays, with 2 as its target section.
    if (there == gathered.record.section.value_or(0)) return true;
    std::get<PcRelativeReloc>(gathered.record.target).section = there;
    return false;
  });
  return true;
}

namespace {

bool names_noted(const Assembler& assembler) {
  return assembler.ctx.session.symbol_uses.with([](const SymbolUseLog& uses) { return uses.taking(); });
}

// The image's origin changes at the first ORG when no setting named it: bytes written before
// were placed in the code stream against the old one.
bool origin_moved_under_code(const Assembler& assembler) {
  if (!assembler.first_org) return false;
  for (const CodeChunk& chunk : assembler.chunks) {
    // The scan ends at the first chunk not marked as before the first ORG. Chunks without bytes
    // ahead of it don't matter, since nothing of theirs was placed against the old origin.
    if (!chunk.before_first_org) return false;
    if (data_items_size(chunk.items) > 0) return true;
  }
  return false;
}

}  // namespace

// The first condition that holds names the reason, so with the skip switched off and errors
// present the answer is SwitchedOff. None needs every check to pass.
FullReplay settled_plan(const Assembler& assembler) {
  const std::int64_t origin = emit_pass_origin(assembler.chunks, assembler.origin);
  const SettledChunks& settled = assembler.settled;
  if (!speed_switch_on(kSettledSkipVariable)) return FullReplay::SwitchedOff;
  if (!settled.image_exact) return FullReplay::FirstPassImage;
  if (!assembler.errors.empty()) return FullReplay::Errors;
  if (!settled.placement_kept) return FullReplay::Placement;
  // Relocations alone don't force a full replay: when the first pass gathered them, the settled
  // chunks' records already exist.
  if ((assembler.emitter.reloc_mode != 0 || assembler.settings.output_kind == OutputKind::Obj) && !settled.gathers)
    return FullReplay::Relocations;
  if (names_noted(assembler)) return FullReplay::NamesNoted;
  if (!assembler.test_bodies.empty() || !assembler.test_sections.empty() || !assembler.tests.empty())
    return FullReplay::Tests;
  if (assembler.emitter.memory.bank_filter.flag != 0) return FullReplay::BankFilter;
  if (!assembler.ctx.symbols.interfaces.empty()) return FullReplay::Interfaces;
  // Compared in 16 bits, so an origin of $18000 matches a memory origin of $8000.
  if (assembler.emitter.memory.origin != static_cast<std::uint16_t>(origin & 0xFFFF) ||
      origin_moved_under_code(assembler))
    return FullReplay::Origin;
  return FullReplay::None;
}

std::string_view full_replay_reason(FullReplay reason) {
  switch (reason) {
    case FullReplay::None: return "";
    case FullReplay::NotPlanned: return "no placement decided";
    case FullReplay::SwitchedOff: return "switched off";
    case FullReplay::FirstPassImage: return "the first pass's image is not the chunks' alone";
    case FullReplay::Errors: return "the assembly has errors";
    case FullReplay::Placement: return "placement moved code";
    case FullReplay::Relocations: return "relocations are recorded";
    case FullReplay::NameClash: return "an EXTERN name is also defined";
    case FullReplay::NamesNoted: return "uses of names are noted";
    case FullReplay::Tests: return "tests are assembled";
    case FullReplay::BankFilter: return "the size limit counts selected banks";
    case FullReplay::Interfaces: return "library interfaces are declared";
    case FullReplay::Origin: return "the origin moved under written code";
    case FullReplay::Changed: return "a changeable statement failed or changed";
  }
  // Reached only by a value outside the enumeration. With no default case, compilers can warn when
  // a new reason lacks its text.
  return "";
}

}  // namespace morvane
