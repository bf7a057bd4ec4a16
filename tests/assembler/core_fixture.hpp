// Helpers for the assembler-core tests: an Assembler inside one file level with a
// statement installed from source text, a minimal ORG/DB/ENDIF handler map, and whole runs of
// small programs through the first pass, the pass driver and the emit pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"

namespace morvane::core_test {

// An Assembler in pass 1 with the file level "main.asm" open at line 1.
Assembler assembler_in_file();
// Reads `line` with the token reader and installs it as the statement being processed.
void begin_statement(Assembler& assembler, const std::string& line);
// Installs a handler map with ORG, DB and ENDIF only, so that the core can be tested alone.
void install_test_handlers();

struct Run {
  Assembler assembler;
  Result<void, AsmDiagnostic> result;
  std::vector<std::uint8_t> bytes;  // the image from the lowest written address
};
// Assembles `text` as the file "main.asm" through the pass driver; `prepare` may change
// the Assembler first.
Run assemble_text(const std::string& text, void (*prepare)(Assembler&) = nullptr);
// The first pass alone, leaving the chunks in place.
Assembler first_pass_only(const std::string& text);

std::string diag_line(const AsmDiagnostic& d);  // "line:col code message"

}  // namespace morvane::core_test
