// Appending section records.
#include "assembler/section_open.hpp"

namespace morvane {

void section_push(Assembler& assembler, SectionRecord record) {
  const std::int64_t location = assembler.ctx.session.location;
  const std::int64_t emit = assembler.emitter.memory.emit_address;
  if (!assembler.sections.empty()) {
    assembler.sections.back().end_address = location;
    assembler.sections.back().end_emit = emit;
  }
  record.start_address = record.end_address = location;
  record.start_emit = record.end_emit = emit;
  assembler.sections.push_back(std::move(record));
}

void section_open(Assembler& assembler, SectionRecord record) {
  if (assembler.sections.empty() && !assembler.chunks.empty()) {
    SectionRecord text;
    text.name = ".text";
    text.flags = kSectionCode;
    text.window = 255;
    text.placement = PlacementKind::Anywhere;
    section_push(assembler, std::move(text));
  }
  // In an object every section is placed on its own and counts its addresses from 0, so
  // values read while the source is assembled are already the ones the object keeps.
  if (assembler.settings.output_kind == OutputKind::Obj) assembler.ctx.session.location = 0;
  section_push(assembler, std::move(record));
}

}  // namespace morvane
