// MODULE, ENDMODULE, LIBRARY, INTERFACE and ENDINTERFACE: the scope stack, the library
// declarations and the opening of an INTERFACE list.
#include "assembler/module_scope.hpp"
#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "directives/directives.hpp"
#include "directives/sld_directives.hpp"

namespace morvane {

namespace {

DirectiveResult no_items() { return std::vector<DataItem>{}; }

}  // namespace

// The name and brace are read first, so a bad name returns before the open chunk or the scope
// stack is touched.
DirectiveResult directive_module(Assembler& assembler) {
  auto name = module_read_name(assembler, "module");
  if (!name) return Err{std::move(name).error()};
  const bool braced = take_trailing_brace(assembler);
  // Labels still waiting for code belong before the body, not in it.
  chunk_close(assembler);
  module_stack_push(assembler.ctx.session, *name, braced);
  sld_module_marker(assembler, "+module");
  return no_items();
}

DirectiveResult directive_endmodule(Assembler& assembler) {
  // The end marker is written only when module_end succeeded, so a stray ENDMODULE leaves none.
  if (auto ended = module_end(assembler); !ended) return Err{std::move(ended).error()};
  sld_module_marker(assembler, "+endmod");
  return no_items();
}

DirectiveResult directive_library(Assembler& assembler) {
  SessionState& s = assembler.ctx.session;
  // Any open module refuses the declaration, so a library cannot be nested in a module or in
  // another library.
  if (!s.modules.empty()) return Err{asm_error_at(assembler, AsmError(AsmErrorKind::LibraryNotAtTopLevel))};
  auto name = module_read_name(assembler, "library");
  if (!name) return Err{std::move(name).error()};
  chunk_close(assembler);
  // Declarations are compared by the folded name, while messages, the scope stack and
  // library_files keep the name as written.
  const std::string key = fold(assembler.ctx, *name);
  const std::string file = ctx_read_file_name(s);
  for (const LibraryDecl& declared : s.libraries) {
    if (declared.name != key) continue;
    if (declared.file != file)
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::LibraryAlreadyDeclared, *name, declared.file))};
    // The same file included again: the library is read once, so the rest is skipped.
    s.stop_reading = true;
    sld_module_marker(assembler, "+module");
    return no_items();
  }
  s.libraries.push_back(LibraryDecl{key, file});
  // directive_interface later searches this list by file, and takes the name and line from it.
  s.library_files.push_back(LibraryFile{file, *name, ctx_current_line(s)});
  module_stack_push(s, *name, false);
  // The guard matters because back() on an empty vector is undefined.
  if (!s.level_opened_library.empty()) s.level_opened_library.back() = true;
  sld_module_marker(assembler, "+module");
  return no_items();
}

DirectiveResult directive_interface(Assembler& assembler) {
  SessionState& s = assembler.ctx.session;
  const std::string file = ctx_read_file_name(s);
  const LibraryFile* library = nullptr;
  // Searching from the back finds the latest library declared in this file. The pointer refers
  // into library_files, so that vector must not grow while it is in use.
  for (auto it = s.library_files.rbegin(); it != s.library_files.rend(); ++it) {
    if (it->file == file) {
      library = &*it;
      break;
    }
  }
  // The current scope must be exactly the library's own path, so an INTERFACE inside a module
  // nested in the library is refused.
  if (library == nullptr || library->library != s.scope.module_path)
    return Err{asm_error_at(assembler, AsmError(AsmErrorKind::InterfaceNotAtTopLevel))};
  auto& interfaces = assembler.ctx.symbols.interfaces;
  if (interfaces.count(library->library))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::DuplicateInterface, library->library))};
  // The entry starts with an empty list, and its position is the line of LIBRARY, not of
  // INTERFACE. Registering it now makes a second INTERFACE for the same library fail the check
  // above.
  interfaces.emplace(library->library, InterfaceEntry{{}, PositionRecord{library->file, {}, library->line}});
  const bool braced = take_trailing_brace(assembler);
  CollectState state;
  state.kind = CollectKind::Interface;
  // The name ties the collected lines to the entry just registered.
  state.name = library->library;
  state.braced = braced;
  assembler.collect = std::move(state);
  stmt_reject_trailing_tokens(assembler);
  return no_items();
}

DirectiveResult directive_endinterface(Assembler& assembler) {
  return Err{asm_error_at(assembler, AsmError(AsmErrorKind::EndinterfaceWithoutInterface))};
}

}  // namespace morvane
