// The `AssemblerContext` script type and the host functions scripts call on it.
#include "script/host_api.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <fmt/core.h>

#include <lua.hpp>

#include "support/utf8.hpp"

namespace morvane {

namespace {

// Only the address serves, as a registry key no other module can share; the char's value is never
// read.
char kMethodIndexKey;  // name -> index into kHostFunctions

// One call of a host function: the context and where its further arguments start.
struct HostCall {
  lua_State* L;
  AssemblerContext& ctx;
  int first;  // stack index of the first argument after the context
  int count;  // number of arguments after the context
  // Used in error messages only; context_newindex passes a text that is not a function name.
  const char* name;
};

// Raises a Lua error whose value is the bare message, without a script position. lua_error does
// not return; the abort is there to keep the [[noreturn]] promise visible to the compiler.
[[noreturn]] void raise(lua_State* L, const std::string& message) {
  lua_pushlstring(L, message.data(), message.size());
  lua_error(L);
  std::abort();
}

// The count comes from the stack height, so an explicit nil counts too: ctx:set_bank(1, nil) is
// refused with "expected 1, got 2".
void expect_count(const HostCall& c, int expected) {
  if (c.count != expected)
    raise(c.L,
          fmt::format("wrong number of arguments to '{}' (expected {}, got {})", c.name, expected, c.count));
}

// Takes i from 0 but reports it from 1. Nothing is coerced: the string "5" and the float 5.0 are
// both refused.
std::int64_t arg_integer(const HostCall& c, int i) {
  const int index = c.first + i;
  if (lua_type(c.L, index) != LUA_TNUMBER || !lua_isinteger(c.L, index))
    raise(c.L, fmt::format("bad argument #{} to '{}' (integer expected, got {})", i + 1, c.name,
                           script_type_name(c.L, index)));
  return lua_tointeger(c.L, index);
}

// The type is tested first because lua_tolstring would turn a number into a string on the stack.
// The view points into Lua's own string, zeros included, and is valid only while that string stays
// on the stack; callers that keep the text copy it.
std::string_view arg_text(const HostCall& c, int i) {
  const int index = c.first + i;
  if (lua_type(c.L, index) != LUA_TSTRING)
    raise(c.L, fmt::format("bad argument #{} to '{}' (string expected, got {})", i + 1, c.name,
                           script_type_name(c.L, index)));
  std::size_t len = 0;
  const char* s = lua_tolstring(c.L, index, &len);
  return {s, len};
}

// Functions that change the assembly refuse to run on the copy made for a
// `vesk(...)` call inside an expression.
void state_guard(const HostCall& c, std::string_view guard_name) {
  // Callers check their arguments first and change state only after this, so a bad argument is
  // reported ahead of the refusal and a refused call leaves nothing half done.
  if (c.ctx.in_vesk_expression)
    raise(c.L,
          fmt::format("`{}()` cannot change assembler state from a `vesk()` expression. Use a `!vesk` block",
                      guard_name));
}

void emit_byte(const HostCall& c, std::uint8_t byte) {
  auto written = mem_emit_byte(c.ctx.emitter.memory, byte, c.ctx.session.slot_pages);
  if (!written && written.error().kind() == AsmErrorKind::CodeSizeLimitExceeded)
    raise(c.L, "emit: code size limit exceeded");
  // Moves on with the byte, so get_pc called after an emit sees the next address. When the size
  // limit is hit, raise has already left the function.
  c.ctx.session.location += 1;
}

// The mapping depends on the slot pages in force now: the same address can lead to another bank
// once they change. The reference points into the emitter's memory.
std::uint8_t& byte_at(AssemblerContext& ctx, std::int64_t address) {
  const MappedAddress mapped = mem_map_address(address, ctx.session.slot_pages);
  return mem_bank_bytes_mut(ctx.emitter.memory, mapped.bank)[mapped.offset];
}

// A missing value becomes nil, which a script can tell from a real 0.
void push_optional(lua_State* L, const std::optional<std::int64_t>& value) {
  if (value) {
    lua_pushinteger(L, *value);
  } else {
    lua_pushnil(L);
  }
}

// Sorting gives scripts an order that does not depend on how the map iterates. The views refer to
// the map's own keys, so the map must stay unchanged until they are copied into Lua.
template <class Map>
void push_sorted_keys(lua_State* L, const Map& map) {
  std::vector<std::string_view> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.emplace_back(entry.first);
  std::sort(keys.begin(), keys.end());
  // The size is only a hint for Lua; capping it keeps the cast to int positive.
  lua_createtable(L, static_cast<int>(std::min<std::size_t>(keys.size(), 1u << 30)), 0);
  lua_Integer i = 0;
  for (const std::string_view key : keys) {
    lua_pushlstring(L, key.data(), key.size());
    lua_rawseti(L, -2, ++i);
  }
}

// --- The host functions ----------------------------------------------------------------

int host_get_pass(HostCall& c) {
  expect_count(c, 0);
  lua_pushinteger(c.L, c.ctx.session.pass);
  return 1;
}

int host_get_pc(HostCall& c) {
  expect_count(c, 0);
  lua_pushinteger(c.L, c.ctx.session.location);
  return 1;
}

int host_get_bank(HostCall& c) {
  expect_count(c, 0);
  lua_pushinteger(c.L, c.ctx.session.bank);
  return 1;
}

int host_set_bank(HostCall& c) {
  expect_count(c, 1);
  const std::int64_t bank = arg_integer(c, 0);
  state_guard(c, "set_bank");
  // Keeps the low 8 bits: 0x123 selects bank 0x23, and -1 selects bank 255.
  c.ctx.session.bank = static_cast<std::uint8_t>(bank & 0xFF);
  return 0;
}

int host_get_label(HostCall& c) {
  expect_count(c, 1);
  push_optional(c.L, ctx_label_value(c.ctx, arg_text(c, 0)));
  return 1;
}

int host_get_constant(HostCall& c) {
  expect_count(c, 1);
  const std::string_view name = arg_text(c, 0);
  // Text constants are tried first, then numeric ones; a name that is neither gives nil.
  if (auto text = ctx_constant_string(c.ctx, name)) {
    lua_pushlstring(c.L, text->data(), text->size());
  } else {
    push_optional(c.L, ctx_constant_value(c.ctx, name));
  }
  return 1;
}

int host_define_constant(HostCall& c) {
  expect_count(c, 2);
  const std::string name(arg_text(c, 0));
  const int index = c.first + 1;
  // lua_type reports the real type, so "12" in quotes becomes a text constant and 12 a numeric
  // one. An existing constant of that name is overwritten in either branch.
  if (lua_type(c.L, index) == LUA_TSTRING) {
    std::string text(arg_text(c, 1));
    state_guard(c, "define_constant");
    c.ctx.symbols.constants()[name] = ExprValue(std::move(text));
  } else {
    if (lua_type(c.L, index) != LUA_TNUMBER || !lua_isinteger(c.L, index))
      raise(c.L, fmt::format("bad argument #2 to '{}' (integer or string expected, got {})", c.name,
                             script_type_name(c.L, index)));
    const std::int64_t value = lua_tointeger(c.L, index);
    state_guard(c, "define_constant");
    c.ctx.symbols.constants()[name] = ExprValue(value);
  }
  return 0;
}

int host_define_label(HostCall& c) {
  expect_count(c, 2);
  const std::string name(arg_text(c, 0));
  const std::int64_t value = arg_integer(c, 1);
  state_guard(c, "define_label");
  // Overwrites a label that already has this name.
  c.ctx.symbols.labels()[name] = value;
  return 0;
}

// Applies no state_guard, so a warning can also be given from a vesk() expression. The script
// carries on afterwards.
int host_warn(HostCall& c) {
  expect_count(c, 1);
  const std::string text(arg_text(c, 0));
  c.ctx.script_warnings.push_back(
      ctx_warn_at_current(c.ctx, AsmError::make(AsmErrorKind::ScriptError, text)));
  return 0;
}

int host_error(HostCall& c) {
  expect_count(c, 1);
  const std::string text(arg_text(c, 0));
  // Stored before raising, since raise does not return. The context thus keeps the plain text even
  // if the script catches the Lua error.
  c.ctx.script_error = text;
  raise(c.L, text);
}

int host_peek(HostCall& c) {
  expect_count(c, 1);
  lua_pushinteger(c.L, byte_at(c.ctx, arg_integer(c, 0)));
  return 1;
}

int host_poke(HostCall& c) {
  expect_count(c, 2);
  const std::int64_t address = arg_integer(c, 0);
  const auto value = static_cast<std::uint8_t>(arg_integer(c, 1) & 0xFF);
  state_guard(c, "poke");
  // The byte is written before the record is added, so a write that throws leaves no record. The
  // slot pages are stored too, because the address alone does not tell which bank was meant.
  byte_at(c.ctx, address) = value;
  c.ctx.pokes.push_back(PokeRecord{address, value, c.ctx.session.slot_pages});
  return 0;
}

int host_emit_byte(HostCall& c) {
  expect_count(c, 1);
  const std::int64_t value = arg_integer(c, 0);
  state_guard(c, "emit_byte");
  emit_byte(c, static_cast<std::uint8_t>(value & 0xFF));
  return 0;
}

int host_emit_word(HostCall& c) {
  expect_count(c, 1);
  const std::int64_t value = arg_integer(c, 0);
  state_guard(c, "emit_word");
  // Low byte first: 0x1234 is emitted as 0x34, 0x12. Bits above the sixteenth are dropped. If the
  // limit falls between the two, the low byte is already out.
  emit_byte(c, static_cast<std::uint8_t>(value & 0xFF));
  emit_byte(c, static_cast<std::uint8_t>((value >> 8) & 0xFF));
  return 0;
}

int host_emit_bytes(HostCall& c) {
  expect_count(c, 1);
  const int index = c.first;
  if (lua_type(c.L, index) != LUA_TTABLE)
    raise(c.L, fmt::format("bad argument #1 to '{}' (table expected, got {})", c.name,
                           script_type_name(c.L, index)));
  state_guard(c, "emit_bytes");
  // The raw length ignores a __len metamethod, just as lua_rawgeti ignores __index below.
  const lua_Unsigned length = lua_rawlen(c.L, index);
  for (lua_Unsigned i = 1; i <= length; ++i) {
    lua_rawgeti(c.L, index, static_cast<lua_Integer>(i));
    // Elements are checked as they are emitted, not beforehand: with a string in third place, two
    // bytes are out when the error is raised.
    if (lua_type(c.L, -1) != LUA_TNUMBER || !lua_isinteger(c.L, -1))
      raise(c.L, "emit_bytes: array must contain integers");
    const lua_Integer value = lua_tointeger(c.L, -1);
    // Popped on each round, or a long table would overflow the Lua stack.
    lua_pop(c.L, 1);
    emit_byte(c, static_cast<std::uint8_t>(value & 0xFF));
  }
  return 0;
}

// One byte per character: the low 8 bits of its code point. A byte that does not
// start a well-formed UTF-8 sequence stands for itself.
void emit_characters(const HostCall& c, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t ch = utf8_decode(text, pos);
    // U+FFFD can mean a failed decode or that very character in the text; only the latter is
    // spelled EF BF BD. After a failure, reading resumes one byte on, however far the decoder
    // went. So C3 A9 gives 0xE9, a lone E9 also gives 0xE9, and a real U+FFFD gives 0xFD.
    if (ch == 0xFFFD && text.compare(start, 3, "\xEF\xBF\xBD") != 0) {
      ch = static_cast<unsigned char>(text[start]);
      pos = start + 1;
    }
    emit_byte(c, static_cast<std::uint8_t>(ch & 0xFF));
  }
}

int host_emit_string(HostCall& c) {
  expect_count(c, 1);
  const std::string_view text = arg_text(c, 0);
  state_guard(c, "emit_string");
  emit_characters(c, text);
  return 0;
}

int host_emit_string_zero(HostCall& c) {
  expect_count(c, 1);
  const std::string_view text = arg_text(c, 0);
  state_guard(c, "emit_string_zero");
  emit_characters(c, text);
  // Written even for an empty text, which then yields this one byte.
  emit_byte(c, 0);
  return 0;
}

int host_get_sizeof(HostCall& c) {
  expect_count(c, 1);
  // The name goes through fold with the context's settings before the lookup; an unknown struct
  // gives nil.
  const std::string name = fold(c.ctx, arg_text(c, 0));
  auto it = c.ctx.symbols.struct_sizes.find(name);
  if (it == c.ctx.symbols.struct_sizes.end()) {
    lua_pushnil(c.L);
  } else {
    lua_pushinteger(c.L, it->second);
  }
  return 1;
}

int host_symbol_exists(HostCall& c) {
  expect_count(c, 1);
  const std::string name(arg_text(c, 0));
  lua_pushboolean(c.L, c.ctx.symbols.constants().count(name) || c.ctx.symbols.labels().count(name));
  return 1;
}

int host_constant_names(HostCall& c) {
  expect_count(c, 0);
  push_sorted_keys(c.L, c.ctx.symbols.constants());
  return 1;
}

int host_label_names(HostCall& c) {
  expect_count(c, 0);
  push_sorted_keys(c.L, c.ctx.symbols.labels());
  return 1;
}

// One table row serves both call forms. impl pushes its results on the Lua stack and returns how
// many there are.
struct HostFunction {
  const char* name;
  int (*impl)(HostCall&);
};

// In registration order; every one takes the context as its first argument.
constexpr HostFunction kHostFunctions[] = {
    {"get_pass", host_get_pass},
    {"get_pc", host_get_pc},
    {"get_bank", host_get_bank},
    {"set_bank", host_set_bank},
    {"get_label", host_get_label},
    {"get_constant", host_get_constant},
    {"define_constant", host_define_constant},
    {"define_label", host_define_label},
    {"warn", host_warn},
    {"error", host_error},
    {"peek", host_peek},
    {"poke", host_poke},
    {"emit_byte", host_emit_byte},
    {"emit_word", host_emit_word},
    {"emit_bytes", host_emit_bytes},
    {"emit_string", host_emit_string},
    {"emit_string_zero", host_emit_string_zero},
    {"get_sizeof", host_get_sizeof},
    {"symbol_exists", host_symbol_exists},
    {"constant_names", host_constant_names},
    {"label_names", host_label_names},
};

// A script can keep its ctx in a global beyond its run, so the box may outlive the context. A null
// pointer marks that state, and the pointer is dereferenced only after this check.
AssemblerContext& live_context(lua_State* L, ContextBox* box) {
  if (!box->context) raise(L, "this `ctx` belongs to a script run that has ended");
  return *box->context;
}

int invoke(lua_State* L, const HostFunction& fn, ContextBox* box, int first) {
  // For f(ctx, x, y) the stack height is 3 and first is 2, which gives a count of 2.
  HostCall call{L, live_context(L, box), first, lua_gettop(L) - first + 1, fn.name};
  std::string failure;
  try {
    return fn.impl(call);
  } catch (const std::exception& e) {
    // C++ exceptions must not travel through Lua's C frames. The text is copied out so that the
    // Lua error is raised after the handler has ended.
    failure = fmt::format("{}: {}", fn.name, e.what());
  }
  raise(L, failure);
}

// Method form: ctx:f(x) passes the context, ctx.f(x) does not; the closure knows
// the context it was taken from.
int host_method(lua_State* L) {
  const auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)));
  // A context given as first argument wins over the one bound in the closure, so a method taken
  // from one ctx and called with another acts on the latter.
  if (ContextBox* box = to_context(L, 1)) return invoke(L, kHostFunctions[index], box, 2);
  return invoke(L, kHostFunctions[index], to_context(L, lua_upvalueindex(2)), 1);
}

// Function form: f(ctx, x). `error` and `warn` without a context are Lua's own.
int host_global(lua_State* L) {
  const auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)));
  if (ContextBox* box = to_context(L, 1)) return invoke(L, kHostFunctions[index], box, 2);
  // Only error and warn were registered with a second upvalue, Lua's own function; for the others
  // the index is none and the call ends in the type error below.
  if (!lua_isnone(L, lua_upvalueindex(2))) {
    // Lua's error is rebuilt here rather than called: level 1 would then mean this C function,
    // which has no source line, and the position would be lost.
    if (std::strcmp(kHostFunctions[index].name, "error") == 0) {
      // Lua's error, with the levels counted from this function as Lua's own does.
      const lua_Integer level = luaL_optinteger(L, 2, 1);
      // Drops the level, already read above; a call without arguments gets a nil message.
      lua_settop(L, 1);
      // As in Lua, only string messages get a position, and level 0 asks for none.
      if (lua_type(L, 1) == LUA_TSTRING && level > 0) {
        luaL_where(L, static_cast<int>(level));
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
      }
      return lua_error(L);
    }
    // The saved function goes below the arguments, as lua_call expects. The call replaces them all
    // with its results, so the new stack height is the number of results.
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
  }
  raise(L, fmt::format("bad argument #1 to '{}' ({} expected, got {})", kHostFunctions[index].name,
                       kContextTypeName, script_type_name(L, 1)));
}

int host_to_hex(lua_State* L) {
  if (lua_gettop(L) != 1)
    raise(L, fmt::format("wrong number of arguments to 'to_hex' (expected 1, got {})", lua_gettop(L)));
  if (lua_type(L, 1) != LUA_TNUMBER || !lua_isinteger(L, 1))
    raise(L, fmt::format("bad argument #1 to 'to_hex' (integer expected, got {})", script_type_name(L, 1)));
  // The cast shows negative numbers in 64-bit two's complement: 255 gives 0xFF, -1 gives 0x
  // followed by sixteen Fs.
  const std::string text = fmt::format("0x{:X}", static_cast<std::uint64_t>(lua_tointeger(L, 1)));
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// --- The script type ----------------------------------------------------------------------

int context_index(lua_State* L) {
  ContextBox* box = to_context(L, 1);
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  const std::string_view key = lua_tostring(L, 2);
  // Read from the session at each access, so the values follow the assembly. Only these need a
  // live context here; a method can still be fetched from an ended one and fails when called.
  if (key == "pass" || key == "pc" || key == "bank") {
    const AssemblerContext& ctx = live_context(L, box);
    lua_pushinteger(L, key == "pass" ? ctx.session.pass
                       : key == "pc" ? ctx.session.location
                                     : ctx.session.bank);
    return 1;
  }
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kMethodIndexKey);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  // An unknown name reads as nil, as a missing field of a table does.
  if (lua_isnil(L, -1)) return 1;
  const int index = lua_gettop(L);
  // Bound methods are made once per context value and kept with it.
  if (lua_getiuservalue(L, 1, 1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setiuservalue pops its value, so a copy is stored and the table itself stays on top for
    // use as the cache.
    lua_pushvalue(L, -1);
    lua_setiuservalue(L, 1, 1);
  }
  const int cache = lua_gettop(L);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, cache) == LUA_TNIL) {
    lua_pop(L, 1);
    // The order of the pushes fixes the upvalues that host_method reads: 1 is the table index, 2
    // the context.
    lua_pushvalue(L, index);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, host_method, 2);
    // Stores copies of key and closure, leaving the closure on top as the result, just as a cache
    // hit does. Repeated reads of ctx.peek thus give the same function.
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
  }
  return 1;
}

int context_newindex(lua_State* L) {
  ContextBox* box = to_context(L, 1);
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  if (key && std::strcmp(key, "bank") == 0) {
    // The assigned value is at stack index 3, so it is presented as the single argument of a call
    // and goes through the same checks as set_bank.
    HostCall call{L, live_context(L, box), 3, 1, "bank ="};
    const std::int64_t bank = arg_integer(call, 0);
    state_guard(call, "bank =");
    call.ctx.session.bank = static_cast<std::uint8_t>(bank & 0xFF);
    return 0;
  }
  if (key && (std::strcmp(key, "pass") == 0 || std::strcmp(key, "pc") == 0))
    raise(L, fmt::format("property `{}` of {} is read-only", key, kContextTypeName));
  raise(L, fmt::format("{} has no property `{}` to set", kContextTypeName,
                       key ? std::string(key) : std::string(script_type_name(L, 2))));
}

int context_tostring(lua_State* L) {
  lua_pushstring(L, kContextTypeName);
  return 1;
}

}  // namespace

// The context test comes before luaL_typename, which would call it just userdata.
std::string_view script_type_name(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) return lua_isinteger(L, index) ? "integer" : "float";
  if (to_context(L, index)) return kContextTypeName;
  return luaL_typename(L, index);
}

// Lua owns the box, but the box does not own the context: its pointer must be set to null before
// the context goes away, or live_context cannot notice. The one user value holds the cache of
// bound methods. register_host_api must have run first, as the metatable is looked up by name.
ContextBox* push_context(lua_State* L, AssemblerContext* context) {
  auto* box = static_cast<ContextBox*>(lua_newuserdatauv(L, sizeof(ContextBox), 1));
  box->context = context;
  luaL_setmetatable(L, kContextTypeName);
  return box;
}

// Null for any other type and for an absent argument, so callers can use it as a test.
ContextBox* to_context(lua_State* L, int index) {
  return static_cast<ContextBox*>(luaL_testudata(L, index, kContextTypeName));
}

// Needs Lua's base library to be open, since the global error and warn are saved here. Run it once
// per state: a second run would save this module's own versions in their place.
void register_host_api(lua_State* L) {
  lua_pushglobaltable(L);
  const int globals = lua_gettop(L);
  lua_pushcfunction(L, host_to_hex);
  lua_setfield(L, globals, "to_hex");

  luaL_newmetatable(L, kContextTypeName);  // also sets __name
  lua_pushcfunction(L, context_index);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, context_newindex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, context_tostring);
  lua_setfield(L, -2, "__tostring");
  // Scripts see the type name instead of the metatable and cannot change it.
  lua_pushstring(L, kContextTypeName);
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);

  lua_newtable(L);
  const int method_index = lua_gettop(L);
  for (std::size_t i = 0; i < std::size(kHostFunctions); ++i) {
    const char* name = kHostFunctions[i].name;
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lua_setfield(L, method_index, name);
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    const bool keeps_lua_meaning = std::strcmp(name, "error") == 0 || std::strcmp(name, "warn") == 0;
    // Fetched before the global of the same name is overwritten below; it becomes the second
    // upvalue of host_global.
    if (keeps_lua_meaning) lua_getfield(L, globals, name);
    lua_pushcclosure(L, host_global, keeps_lua_meaning ? 2 : 1);
    lua_setfield(L, globals, name);
  }
  // Pops the name table into the registry; the pop after it removes the globals, leaving the stack
  // as it was on entry.
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kMethodIndexKey);
  lua_pop(L, 1);
}

}  // namespace morvane
