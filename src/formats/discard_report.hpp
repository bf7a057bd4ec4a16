// The discard report: what the --gc-modules/--gc-libraries sweep of the decide pass removed,
// grouped by module with sizes. Built whole in memory; the output stage writes it in one
// piece. A pure read of an assembly result.
#pragma once

#include <string>

#include "assembler/assembly_result.hpp"

namespace morvane {

// The whole report text. A build without a sweep, or with nothing removed, still gets its
// heading and "Nothing was discarded.".
std::string discard_report_text(const AssemblyResult& assembly);

}  // namespace morvane
