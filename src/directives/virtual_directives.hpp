// `!virtual` address [, page] [{] and `!endvirtual`: code assembled for another address
// while its bytes go where the output continues. Handlers under the directive contract;
// they work on the Assembler they are given, on its thread.
#pragma once

#include "assembler/directive_handler.hpp"

namespace morvane {

DirectiveResult directive_virtual(Assembler& assembler);
DirectiveResult directive_endvirtual(Assembler& assembler);

}  // namespace morvane
