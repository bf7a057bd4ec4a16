// The emit pass writes again only the statements whose bytes can still change, and keeps
// the first pass's bytes for the rest: which statements count as changeable, when every
// statement is written again, and that the image and the diagnostics are the same as with
// MORVANE_SETTLED_SKIP=off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane {
namespace {

// One assembly run reduced to plain values, so a run with skipping and a run without it can be
// compared field by field after the assembler itself is gone.
struct Outcome {
  std::vector<std::uint64_t> changeable_lines;  // of the first pass's note
  FullReplay replay = FullReplay::NotPlanned;
  std::size_t rewritten = 0;
  std::string image;        // every observable part of the memory image
  std::string diagnostics;  // warnings and errors in order
};

// Turns the memory image into one string, so a single comparison covers the addresses, the flags,
// the flat code and the banks. A bank gets its heading even when no byte is listed under it, so a
// bank that is mapped but stays empty still counts in the comparison.
std::string describe_image(const MemoryModel& memory) {
  std::string out = fmt::format("origin {} emit {} end {} ordered {} filtered {}\n", memory.origin,
                                memory.emit_address, memory.end, memory.in_address_order, memory.filtered_count);
  if (memory.written_range) out += fmt::format("range {}..{}\n", memory.written_range->first, memory.written_range->second);
  out += "code";
  for (std::uint8_t byte : memory.code) out += fmt::format(" {:02X}", byte);
  for (std::uint8_t bank : memory.banks.bank_numbers()) {
    const BankArray& bytes = *memory.banks.find(bank);
    const BankArray* marks = memory.written.find(bank);
    out += fmt::format("\nbank {} marked {}:", bank, marks != nullptr);
    // Lists a byte if it is nonzero or marked as written. The mark matters for a zero that was
    // really emitted: a marked `nop` at offset 0 prints as 0000=00, while an unmarked zero is left
    // out, so the two images differ.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] != 0 || (marks != nullptr && (*marks)[i] != 0)) out += fmt::format(" {:04X}={:02X}", i, bytes[i]);
  }
  return out;
}

Outcome assemble(const std::string& text, Device device, OutputKind kind, bool skip_on) {
  // The environment belongs to the whole process, so the switch is set before the assembler exists
  // and cleared again after the run; a leftover "off" would reach later tests.
  if (skip_on) unsetenv(kSettledSkipVariable);
  else setenv(kSettledSkipVariable, "off", 1);
  // A build's assembly: it lets go of the symbol uses nothing reads.
  Assembler a = testing_support::test_assembly_for(std::string(device_name(device)), kind, AssemblyUse::Build);
  a.settled.gathers = settled_gathers_relocations(a);
  Outcome outcome;
  // If the first pass fails, the emit pass is not run and no lines are collected, but the image
  // and the diagnostics are still recorded and compared.
  if (asm_assemble_in_memory(a, text, "main.asm")) {
    for (const ChangeableChunk& c : a.settled.changeable) {
      const CodeChunk& chunk = a.chunks[c.index];
      outcome.changeable_lines.push_back(chunk.has_source() ? a.chunk_sources.source_of(chunk).line : 0);
    }
    (void)asm_pass_driver(a);
  }
  unsetenv(kSettledSkipVariable);
  outcome.replay = a.settled.replay;
  outcome.rewritten = a.settled.rewritten;
  outcome.image = describe_image(a.emitter.memory);
  for (const AsmDiagnostic& d : a.warnings) outcome.diagnostics += fmt::format("W {}:{} {}\n", d.line, d.code, d.message);
  for (const AsmDiagnostic& d : a.errors) outcome.diagnostics += fmt::format("E {}:{} {}\n", d.line, d.code, d.message);
  return outcome;
}

TEST(SettledChunks, OnlyWhatCanChangeIsWrittenAgainAndTheImageIsTheSame) {
  struct Case {
    const char* what;
    const char* text;
    Device device = Device::Zx48;
    OutputKind kind = OutputKind::Bin;
    // Source lines counted from 1, in the order of the first pass's list: {2, 4} stands for the
    // statements on the second and fourth line of the text.
    std::vector<std::uint64_t> changeable;
    // None means that just the statements listed above are written again; the other values used in
    // the table give the reason for a full replay.
    FullReplay replay = FullReplay::None;
  };
  // In the `jr back` case, `ds 200` puts the jump at $80C8 and its displacement counts from $80CA:
  // -202, below the -128 a relative jump can reach. `jr far` has to cross 300 bytes, above the
  // limit of 127. Both expect Changed, whereas the short backward `jr start` is not listed at all.
  const Case cases[] = {
      {"backward labels read what they will read again",
       "\torg $8000\nstart:\tnop\n\tjp start\n\tjr start\n\tld hl,start\n\tdw start, 7\n\tdjnz start\n", Device::Zx48,
       OutputKind::Bin, {}},
      {"a forward label inside an otherwise plain statement",
       "\torg $8000\n\tld hl,later\n\tnop\n\tdb 1, 2, later & 255\nlater:\tnop\n", Device::Zx48, OutputKind::Bin, {2, 4}},
      {"a constant defined further on", "\torg $8000\n\tld a,k\n\tnop\nk equ 5\n", Device::Zx48, OutputKind::Bin, {2}},
      {"relative jumps forward, and backward past their reach",
       "\torg $8000\nback:\tds 200\n\tjr back\n\tjr ahead\n\tnop\nahead:\tnop\n", Device::Zx48, OutputKind::Bin,
       {3, 4}, FullReplay::Changed},
      {"`$` in an operand", "\torg $8000\n\tnop\n\tld hl,$+3\n\tjr $\n", Device::Zx48, OutputKind::Bin, {3, 4}},
      {"a MODULE body placed behind the code after it",
       "\torg $8000\n\tnop\n\tMODULE m\nf:\tld hl,f\n\tENDMODULE\n\tjp f2\nf2:\tnop\n", Device::Zx48, OutputKind::Bin,
       {6}, FullReplay::Placement},
      {"a MODULE body that stands last already",
       "\torg $8000\nmain:\tnop\n\tMODULE m\nf:\tld hl,f\n\tjp .x\n.x:\tnop\n\tENDMODULE\n", Device::Zx48,
       OutputKind::Bin, {5}},
      {"`$` in sections of an object, each counted from 0",
       "\tSECTION text, code\n\tnop\n\tSECTION vars, write\ndat:\tdw $+2, dat\n\tSECTION text\n\tld hl,$\n", Device::Zx48,
       OutputKind::Obj, {4, 6}},
      {"an object's EXTERN names and backward labels, their records gathered by the first pass",
       "\tEXTERN ext\n\tSECTION text, code\nstart:\tnop\n\tjp ext\n\tjr start\n\tld hl,start\n\tjr ext\n\tld a,ext\n",
       Device::Zx48, OutputKind::Obj, {}},
      {"an EXTERN name defined as a label further on",
       "\tEXTERN ext\n\tjp ext\next:\tnop\n", Device::Zx48, OutputKind::Obj, {}, FullReplay::NameClash},
      {"ALIGN padding worked out again", "\torg $8001\nx:\tnop\n\talign 4\n\tld hl,x\n", Device::Zx48,
       OutputKind::Bin, {}},
      {"code in ROM reported in its place", "\torg $3ffe\n\tld hl,later\n\tnop\nlater:\tld a,300\n", Device::Zx48,
       OutputKind::Bin, {2}},
      {"an overwrite in the first pass", "\torg $8000\n\tld hl,later\n\torg $8000\nlater:\tnop\n", Device::Zx48,
       OutputKind::Bin, {2}, FullReplay::FirstPassImage},
      {"a mapped bank no byte lands in", "\torg $8000\n\tjp later\nlater:\tnop\n\tpage 6, 7\n", Device::Zx128,
       OutputKind::Bin, {2}},
      {"an error in a changeable statement", "\torg $8000\n\tjr far\n\tds 300\nfar:\tnop\n", Device::Zx48,
       OutputKind::Bin, {2}, FullReplay::Changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome on = assemble(c.text, c.device, c.kind, true);
    const Outcome off = assemble(c.text, c.device, c.kind, false);
    EXPECT_EQ(on.changeable_lines, c.changeable);
    EXPECT_EQ(on.replay, c.replay);
    // The count is compared only without a full replay, because a full replay also writes
    // statements that are not in the list.
    if (c.replay == FullReplay::None) {
      EXPECT_EQ(on.rewritten, c.changeable.size());
    }
    // With the switch off this reason is expected in every case, even those that have a reason of
    // their own for a full replay.
    EXPECT_EQ(off.replay, FullReplay::SwitchedOff);
    EXPECT_EQ(on.image, off.image);
    EXPECT_EQ(on.diagnostics, off.diagnostics);
  }
}

}  // namespace
}  // namespace morvane
