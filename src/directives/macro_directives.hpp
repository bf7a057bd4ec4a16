// Handlers of MACRO, END/ENDM, REP and ENDR. They parse the opening lines and start the
// recording or the collection; recording, collecting and expanding live in the assembler.
// Each handler works on the one Assembler it is given, on its thread.
#pragma once

#include "assembler/directive_handler.hpp"

namespace morvane {

DirectiveResult directive_macro(Assembler& assembler);
DirectiveResult directive_endm(Assembler& assembler);
DirectiveResult directive_rep(Assembler& assembler);
DirectiveResult directive_endr(Assembler& assembler);

}  // namespace morvane
