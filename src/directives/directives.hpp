// The directive handlers and the table that maps every DirectiveKind to one of them.
// install_directive_handlers() puts the table into the assembler's handler map; it may
// be called from several threads at once and any number of times. Handlers work on the
// one Assembler they are given, on its thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assembler/directive_handler.hpp"
#include "assembler/include_file.hpp"
#include "assembler/named_args.hpp"
#include "directives/directive_table.hpp"

namespace morvane {

// --- Shared argument readers ---------------------------------------------------------------
// The next token as a name: an identifier's text, a string's contents, a directive word's
// display name without its one leading `!`, else the token's display text.
Result<std::string, AsmDiagnostic> directive_read_name(Assembler& assembler);
// The display text of a token as messages quote it (`==` shows as `=`, `asmpc` as `$`).
std::string format_display_string(const Token& token);
// Removes a trailing `{` from the statement; true when there was one.
bool take_trailing_brace(Assembler& assembler);
// The value of option `name` of a parsed `name=value` list, evaluated now as a constant
// expression; none when the option is absent.
Result<std::optional<std::int64_t>, AsmDiagnostic> section_int_option(Assembler& assembler,
                                                                      const NamedArgList& options,
                                                                      std::string_view name);
// The same, refusing a value outside 0..max: "`{name}=` {value} out of range 0..{max}".
Result<std::optional<std::int64_t>, AsmDiagnostic> section_int_option_max(Assembler& assembler,
                                                                          const NamedArgList& options,
                                                                          std::string_view name,
                                                                          std::int64_t max);

// --- Location directives -------------------------------------------------------------------
DirectiveResult directive_org(Assembler& assembler);
// Moves the location counter to `address` as ORG does: the first move sets the image origin,
// a waiting label binds to the address before the move.
void origin_at(Assembler& assembler, std::int64_t address);
DirectiveResult directive_align(Assembler& assembler);
DirectiveResult directive_ds(Assembler& assembler);
DirectiveResult directive_rs(Assembler& assembler);
DirectiveResult directive_line(Assembler& assembler);

// --- Data directives -----------------------------------------------------------------------
DirectiveResult directive_db(Assembler& assembler);
DirectiveResult directive_dz(Assembler& assembler);
DirectiveResult data_directive(Assembler& assembler, bool zero_terminate);
DirectiveResult directive_dw(Assembler& assembler);
DirectiveResult directive_dh(Assembler& assembler);

// --- Assembler options ---------------------------------------------------------------------
DirectiveResult directive_opt(Assembler& assembler);

// --- Conditional assembly ------------------------------------------------------------------
DirectiveResult directive_if(Assembler& assembler);
// IFDEF (sense true) and IFNDEF (sense false).
DirectiveResult ifdef_directive(Assembler& assembler, bool sense);
DirectiveResult directive_ifdef(Assembler& assembler);
DirectiveResult directive_ifndef(Assembler& assembler);
DirectiveResult directive_else(Assembler& assembler);
DirectiveResult directive_endif(Assembler& assembler);

// --- Source and binary inclusion -----------------------------------------------------------
DirectiveResult directive_include(Assembler& assembler);
// INCBIN, also written BINARY.
DirectiveResult directive_binary(Assembler& assembler);

// --- Modules, libraries, symbol lists and sections (module_directives.cpp,
// symbol_directives.cpp, section_directives.cpp) -------------------------------------------
DirectiveResult directive_module(Assembler& assembler);
DirectiveResult directive_endmodule(Assembler& assembler);
DirectiveResult directive_library(Assembler& assembler);
DirectiveResult directive_interface(Assembler& assembler);
DirectiveResult directive_endinterface(Assembler& assembler);
DirectiveResult directive_global(Assembler& assembler);
DirectiveResult directive_extern(Assembler& assembler);
DirectiveResult directive_keep(Assembler& assembler);
DirectiveResult directive_define(Assembler& assembler);
DirectiveResult directive_section(Assembler& assembler);

// --- ENUM and STRUCT (struct_directives.cpp) ----------------------------------------------
DirectiveResult directive_enum(Assembler& assembler);
DirectiveResult directive_ende(Assembler& assembler);
DirectiveResult directive_struct(Assembler& assembler);
DirectiveResult directive_ends(Assembler& assembler);

// --- Device, format, bank and page; messages; static assertions (device_directives.cpp,
// message_directives.cpp, static_assert_directive.cpp) ----------------------------------------
DirectiveResult directive_device(Assembler& assembler);
DirectiveResult directive_format(Assembler& assembler);
DirectiveResult directive_bank(Assembler& assembler);
DirectiveResult directive_page(Assembler& assembler);
// With a SECTION open: "`{word}` is not allowed inside a SECTION".
Result<void, AsmDiagnostic> refuse_inside_section(const Assembler& assembler, std::string_view word);
// ", <slot>" of PAGE: the slot 0..7.
Result<std::int64_t, AsmDiagnostic> page_slot_operands(Assembler& assembler);
DirectiveResult directive_message(Assembler& assembler);
DirectiveResult directive_region(Assembler& assembler);
DirectiveResult directive_static_assert(Assembler& assembler);

}  // namespace morvane
