// Installation of the directive handlers into the assembler's handler map. Safe to call
// from several threads at once and any number of times: the table is built once.
#pragma once

#include "assembler/directive_handler.hpp"

namespace morvane {

// Builds the handler table once per process and installs it. Idempotent.
void install_directive_handlers();
// The table itself: one handler for each of the 62 kinds.
const DirectiveHandlerMap& directive_handler_table();

}  // namespace morvane
