// The contract between the statement processor and the directive handlers: the handler
// signature and the process-wide map from DirectiveKind to handler. The directives
// component installs the map once (before or while assemblies start); after that it
// is read-only and safe to read from any thread.
#pragma once

#include <array>
#include <vector>

#include "assembler/assembler.hpp"
#include "context/data_item.hpp"
#include "lex/names.hpp"

namespace morvane {

// A handler reads the statement's remaining tokens (the directive token already taken)
// and returns the items to place at the current location, or one finished diagnostic.
// Tokens it leaves are processed as a further statement of the same line.
using DirectiveResult = Result<std::vector<DataItem>, AsmDiagnostic>;
using DirectiveHandler = DirectiveResult (*)(Assembler& assembler);
using DirectiveHandlerMap = std::array<DirectiveHandler, kDirectiveKindCount>;

// Installs the map; the map must outlive every assembly (a static table). Installing
// again replaces the pointer atomically.
void directive_handler_map_install(const DirectiveHandlerMap* map);
// The installed map, or nullptr before installation.
const DirectiveHandlerMap* directive_handler_map();
// The handler of a kind, or nullptr when none is installed for it.
DirectiveHandler directive_handler_for(DirectiveKind kind);

}  // namespace morvane
