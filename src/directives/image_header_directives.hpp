// The image-header directives: `!nex` (NEX header settings, loading screen, banks),
// `!sna` (snapshot stack pointer and start address) and `!tlx` (tlx image options for
// the linker). None emits bytes. Each handler works on its one Assembler, on its thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/directive_handler.hpp"
#include "assembler/image_header.hpp"
#include "objfile/build_option_tags.hpp"

namespace morvane {

// Handlers of the directive kinds `!nex`, `!sna` and `!tlx`.
DirectiveResult directive_nex(Assembler& assembler);
DirectiveResult directive_sna(Assembler& assembler);
DirectiveResult directive_tlx(Assembler& assembler);

// Reads one `!nex` sub-directive and its arguments into the image header, the kept
// header operands and the image-header options.
Result<void, AsmDiagnostic> nex_directive(Assembler& assembler);

// A file named by the next token (a quoted string), found as source files are found.
struct NexScreenFile {
  std::string name;  // as written
  std::vector<std::uint8_t> bytes;
  std::uint64_t length = 0;  // the file's length; bytes stay empty past any size a block can have
};
Result<NexScreenFile, AsmDiagnostic> nex_screen_file(Assembler& assembler);
// A file that must be exactly `size` bytes long ("palette" 512, "copper" 2048).
Result<std::vector<std::uint8_t>, AsmDiagnostic> nex_read_sized_file(Assembler& assembler,
                                                                     std::string_view block,
                                                                     std::uint64_t size);
// A border colour 0..7 for the named directive (`!nex border`, `!nex cfg`).
Result<std::uint8_t, AsmDiagnostic> nex_border_colour(Assembler& assembler, std::string_view directive);
// Refuses a palette for `ula`, `hires` and `hicolour` screens.
Result<void, AsmDiagnostic> nex_screen_palette_check(const Assembler& assembler, ScreenKind kind);

// The tlx image kinds.
enum class TlxKind : std::uint8_t { Kernel = 0, Driver = 1, Library = 2, Executable = 3 };

}  // namespace morvane
