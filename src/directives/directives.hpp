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
// A file named by a directive (screens, test spans): next to the current source file first,
// then in each include directory; an absolute name stands for itself. 1004 when none has it.
Result<std::string, AsmDiagnostic> find_directive_file(const Assembler& assembler, const std::string& name);
// The error of a directive whose handler this build does not have yet:
// "directive `{}` is not supported yet" at the statement.
AsmDiagnostic directive_not_supported(const Assembler& assembler, DirectiveKind kind);

// --- Location directives -------------------------------------------------------------------
DirectiveResult directive_org(Assembler& assembler);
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

}  // namespace morvane
