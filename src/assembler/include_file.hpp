// Finding and reading the files that statements name (INCLUDE, INCBIN, `!vesk` files,
// screen files, test spans): one lookup for all of them, next to the including file first,
// then in the include directories. Functions work on one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"

namespace morvane {

// Files may nest this deep (the main file counts as one). An INCLUDE beyond it is refused,
// so that a chain of includes cannot exhaust the stack.
inline constexpr std::size_t kMaxIncludeDepth = 64;
// INCBIN refuses files larger than this; no device holds that much memory.
inline constexpr std::uint64_t kMaxBinaryFileBytes = 16ull << 20;

// The path of the file `name`: the directory of the current source file first (the working
// directory when there is none), then each include directory in order. A path counts as
// found when the file system knows it or an open document has it. Fails with "file not
// found: `{}`", or, when the file is what a target this one does not depend on writes,
// "`{}` not found: it is written by target `{}`, which `{}` does not depend on".
Result<std::string, AsmDiagnostic> resolve_source_file(const Assembler& assembler, const std::string& name);

// The path as messages and the file stack show it: the text, with any part that is not
// UTF-8 replaced.
std::string include_display_path(const std::string& path);

// The bytes of a file named by INCBIN, from an open document when one holds it. Failures
// are Fatal diagnostics on `display`: "cannot read `{}`: {}".
Result<std::vector<std::uint8_t>, AsmDiagnostic> read_binary_file(const Assembler& assembler,
                                                                  const std::string& path,
                                                                  const std::string& display);

// Assembles an included source file in place (INCLUDE of a file that is not a script):
// the circular-include and depth checks, the verbose line, the labels-file staleness check,
// the nested statement loop and the unclosed-`!virtual` check. Ok, or the diagnostic of
// the INCLUDE statement.
Result<void, AsmDiagnostic> include_source_file(Assembler& assembler, const std::string& path,
                                                const std::string& display);

}  // namespace morvane
