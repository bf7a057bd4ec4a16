// The Lua side of the scripting host: the `AssemblerContext` script type with its
// properties and host functions, and the sandboxed standard library (print hook,
// pcall that cannot swallow limits, string and table functions with bounded work).
// Used only by the engine, on the thread of its assembly.
#pragma once

#include <string_view>

#include "context/assembler_context.hpp"

struct lua_State;

namespace morvane {

inline constexpr const char* kContextTypeName = "AssemblerContext";

// The userdata behind `ctx`: a pointer to the context copy of a run, cleared when
// the run ends so that a kept reference cannot reach a dropped copy.
struct ContextBox {
  AssemblerContext* context = nullptr;
};

// Registers the script type and the host functions (`to_hex` and the function forms
// that take the context first) on the global table at the top of the stack's state.
void register_host_api(lua_State* L);

// Pushes a new `AssemblerContext` value for `context`.
ContextBox* push_context(lua_State* L, AssemblerContext* context);
// The box at `index` when the value there is of the script type, else null.
ContextBox* to_context(lua_State* L, int index);

// Opens base, math, string, table and utf8 and takes out or wraps what a script
// must not reach or could spend unbounded time in.
void open_sandbox_library(lua_State* L);

// The name of a value's type as error messages show it ("float" for a number
// without integer representation, "AssemblerContext" for the script type).
std::string_view script_type_name(lua_State* L, int index);

}  // namespace morvane
