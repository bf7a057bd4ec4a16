// SLD annotations (`!assert`, `!debug`, `!watch`) and the module markers that MODULE,
// LIBRARY and ENDMODULE leave: records appended to the Assembler's line_records for the
// SLD writer and the object writer. Work on one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assembler/assembler.hpp"
#include "assembler/directive_handler.hpp"

namespace morvane {

DirectiveResult directive_assert(Assembler& assembler);
DirectiveResult directive_debug(Assembler& assembler);
DirectiveResult directive_watch(Assembler& assembler);

// Records the annotation of the current statement (the whole rest of the line, comment
// cut off) when an SLD file or object output is wanted; otherwise warns once per
// assembly that annotations are ignored. Takes the statement's remaining tokens.
void sld_annotation_directive(Assembler& assembler, DirectiveKind kind);

// Records a module marker ("+module" for MODULE and LIBRARY, "+endmod" for ENDMODULE)
// at the current statement; only when an SLD file is wanted.
void sld_module_marker(Assembler& assembler, std::string_view marker);

// The annotation text for a source line whose directive word starts at byte `start`:
// the comment cut off, the word's spelling replaced by `display` ("!assert"), e.g.
// "   ASSERT a == 5 ; check" gives "!assert a == 5".
std::string sld_annotation_text(std::string_view line, std::size_t start, std::string_view display);

// The page an SLD record shows for an address at the current mapping: -1 for a slot
// whose page is decided at run time.
std::int64_t sld_page_of_address(const Assembler& assembler, std::int64_t address);

}  // namespace morvane
