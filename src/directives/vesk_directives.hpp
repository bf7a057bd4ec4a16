// `!vesk`: a script from a brace-delimited block in the source (one line, or collected
// over several lines) or from a file named `*.vesk`. A handler under the directive
// contract; it works on the Assembler it is given, on its thread.
#pragma once

#include "assembler/directive_handler.hpp"

namespace morvane {

DirectiveResult directive_vesk(Assembler& assembler);

}  // namespace morvane
