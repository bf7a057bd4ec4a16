// The output stage of an assembled build: the main output file and the side files
// the build asked for (labels file, relocation list, discard report, SLD file). Every
// file is built whole in memory first and only then are they all put in place, so a
// failed build writes none of them and never spoils an earlier good one. Works on one
// assembly result on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembly_result.hpp"
#include "support/result.hpp"

namespace morvane {

// Writes every output of a finished assembly. `output_path` is the path the build
// names; its extension is adjusted to the output kind first (prog.hex built as bin
// becomes prog.bin). May update the assembly's image header (the NEX palette).
Result<void, AsmDiagnostic> write_all_outputs(AssemblyResult& assembly, std::string_view output_path);

// Makes every output write_all_outputs would write, in memory, and drops it: the same checks,
// and nothing written. The language server's analysis reports what a build would.
Result<void, AsmDiagnostic> check_all_outputs(AssemblyResult& assembly, std::string_view output_path);

// The relocation list of a raw binary: three little-endian 16-bit counts, each followed
// by that many 16-bit offsets into the image, for the word, low-byte and high-byte
// references in the order emission recorded them.
std::vector<std::uint8_t> build_relocation_list(std::span<const RelocationRecord> relocations);

// Replaces the file at `path` with `bytes` in one step. Failures are the Fatal Errors
// "cannot create `{}`: {}" and "cannot write `{}`: {}" located at the path.
Result<void, AsmDiagnostic> write_file_whole(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace morvane
