// Reading source files (from an editor's in-memory copy when one is held, else
// from disk) and creating output files, with their failure diagnostics.
// Functions touch only the files they are given; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/diagnostic.hpp"
#include "support/atomic_output_file.hpp"
#include "support/path_util.hpp"
#include "support/result.hpp"

namespace morvane {

// Texts of the documents an editor holds open, keyed by canonical path.
using SourceOverrides = PathMap<std::string>;

// Source files larger than this are refused rather than read into memory.
inline constexpr std::uint64_t kMaxSourceFileBytes = 256ull << 20;

// The override text for a path (normalised with path_try_canonical), or null.
const std::string* source_override_lookup(const SourceOverrides& overrides, std::string_view path);

// The override text when there is one, else the file read from disk.
Result<std::string, AsmDiagnostic> read_source_text(const SourceOverrides& overrides, std::string_view path);

// The whole file as UTF-8 text, unchanged. Failures are Fatal Error diagnostics
// on the path as passed: "cannot open `{}`: {}" or "cannot read `{}`: {}" (also for
// a file that is not a regular one or is over kMaxSourceFileBytes, refused unread).
Result<std::string, AsmDiagnostic> read_source_file(std::string_view path);

// An output file written whole or not at all (see AtomicOutputFile). Failure:
// "cannot create `{}`: {}".
Result<AtomicOutputFile, AsmDiagnostic> create_output_file(std::string_view path);
// Puts the written file in place. Failure: "cannot write `{}`: {}"; the earlier
// file, if any, is left as it was.
Result<void, AsmDiagnostic> commit_output_file(AtomicOutputFile& file);

}  // namespace morvane
