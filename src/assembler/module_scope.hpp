// The MODULE/LIBRARY scope steps that both the directives and the statement processor use:
// reading a module or library name, and closing the innermost scope (ENDMODULE and the
// closing brace of a braced MODULE). Operates on one Assembler on its own thread.
#pragma once

#include <string>
#include <string_view>

#include "assembler/assembler.hpp"

namespace morvane {

// The name after MODULE or LIBRARY: an identifier, a reserved word as written, or the
// contents of a quoted string. Anything else is "expected a name after {word}, found `{}`".
Result<std::string, AsmDiagnostic> module_read_name(Assembler& assembler, std::string_view word);

// Closes the innermost MODULE or LIBRARY scope: labels still waiting for code stay in the
// body, the open label extent ends here, and the scope is popped.
// "ENDMODULE without MODULE" when no scope is open.
Result<void, AsmDiagnostic> module_end(Assembler& assembler);

// After the first pass: every name that an INTERFACE lists must be defined (a label, a
// constant, a STRUCT, a macro, or the prefix of members); the others are reported as
// "INTERFACE of library `{}` lists undefined symbol `{}`" at the line that listed them.
void check_interface_lists(Assembler& assembler);

}  // namespace morvane
