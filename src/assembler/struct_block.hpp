// STRUCT and ENUM blocks: their closers, the member list of a STRUCT definition and the
// instances of a STRUCT (one row of data with a label per member).
// Operates on one Assembler on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.hpp"
#include "context/data_item.hpp"

namespace morvane {

// The byte size of a member: 1, 2 or its block size.
std::uint64_t struct_member_size(const StructMember& member);

// Closes the ENUM block (taking the closing token); "ENDE without ENUM" when none is open.
Result<void, AsmDiagnostic> enum_end(Assembler& assembler);
// Closes the STRUCT block: records its size for `sizeof` under the module-qualified
// name, takes the closing token; "ENDS without STRUCT" when none is open.
Result<void, AsmDiagnostic> struct_end(Assembler& assembler);

// Appends a member to the STRUCT that `struct_name` resolves to in scope, or replaces
// the kind and size of a member of that name in place. Nothing when it does not resolve.
void struct_add_member(Assembler& assembler, std::string_view struct_name, const std::string& member_name,
                       StructMemberKind kind, std::uint64_t block_size);
// "invalid size for STRUCT member `{}`" with the help that lists the member forms.
AsmDiagnostic struct_member_size_error(const Assembler& assembler, const std::string& member);

// One instance of the STRUCT of that qualified name, from the statement's remaining
// tokens (one value per member, comma-separated). Defines a `.member` label per member
// and gives the instance's data items. A STRUCT whose body failed gives no items and
// drops the statement silently.
Result<std::vector<DataItem>, AsmDiagnostic> struct_instance(Assembler& assembler, const std::string& qualified);
// A statement that is an instance: struct_instance, then its items at the current location.
Result<void, AsmDiagnostic> struct_instance_statement(Assembler& assembler, const std::string& qualified);

}  // namespace morvane
