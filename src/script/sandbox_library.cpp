// The standard library as scripts see it: base (without file access, loading of
// code and garbage-collector control), math, string, table and utf8; print goes to
// standard error and the print hook; pcall cannot catch a spent limit; functions
// that loop inside C, where the operation count does not reach, are bounded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include <lua.hpp>

#include "script/host_api.hpp"
#include "script/lua_engine.hpp"

namespace morvane {

namespace {

// Printed lines longer than this are cut in the diagnostics (standard error gets
// them whole): the report is for reading, and the list lives outside the script's memory cap.
constexpr std::size_t kPrintedLineLimit = 4096;

int script_print(lua_State* L) {
  const int n = lua_gettop(L);
  std::string line;
  for (int i = 1; i <= n; ++i) {
    std::size_t len = 0;
    const char* s = luaL_tolstring(L, i, &len);
    if (i > 1) line += '\t';
    line.append(s, len);
    lua_pop(L, 1);
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (line.size() > kPrintedLineLimit) {
    std::size_t cut = kPrintedLineLimit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += "...";
  }
  LuaScriptEngine::of(L)->record_printed_line(std::move(line));
  return 0;
}

// After a protected call: a memory error or a spent limit goes on unwinding.
void rethrow_if_fatal(lua_State* L, int status) {
  RunLimits& limits = LuaScriptEngine::of(L)->limits();
  if (status == LUA_ERRMEM && limits.active) limits.memory_exhausted = true;
  if (limits.active && limits.any_hit()) lua_error(L);
}

int safe_pcall(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushboolean(L, 1);
  lua_insert(L, 1);
  const int status = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 0);
  rethrow_if_fatal(L, status);
  if (status != LUA_OK) {
    lua_pushboolean(L, 0);
    lua_replace(L, 1);
    return 2;
  }
  return lua_gettop(L);
}

int safe_xpcall(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushboolean(L, 1);
  lua_pushvalue(L, 1);
  lua_rotate(L, 3, 2);
  const int status = lua_pcall(L, n - 2, LUA_MULTRET, 2);
  rethrow_if_fatal(L, status);
  if (status != LUA_OK) {
    lua_pushboolean(L, 0);
    lua_replace(L, 3);
    return 2;
  }
  return lua_gettop(L) - 2;
}

// Finalizers run with hooks switched off, so a looping one could never be stopped.
int safe_setmetatable(lua_State* L) {
  if (lua_type(L, 2) == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, 2) != LUA_TNIL) return luaL_error(L, "__gc metamethods are not available to scripts");
    lua_pop(L, 1);
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Calls the wrapped original (upvalue 1) with the arguments as they are.
int call_original(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void charge(lua_State* L, double units) { LuaScriptEngine::of(L)->charge_c_work(L, units); }

int safe_rep(lua_State* L) {
  std::size_t len = 0;
  std::size_t sep_len = 0;
  luaL_checklstring(L, 1, &len);
  const lua_Integer n = luaL_checkinteger(L, 2);
  luaL_optlstring(L, 3, "", &sep_len);
  // Lua's own loop runs n times even when there is nothing to copy.
  if (n <= 0 || len + sep_len == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  const double total = static_cast<double>(len) * static_cast<double>(n) +
                       static_cast<double>(sep_len) * static_cast<double>(n - 1);
  const double limit = static_cast<double>(LuaScriptEngine::of(L)->options().memory_limit);
  if (total > limit)
    return luaL_error(L, "string.rep: the result would be larger than the script memory limit");
  charge(L, total / 16);
  return call_original(L);
}

// An upper bound of the matcher's steps for a pattern over a subject of n bytes:
// each item with a repetition can be tried at every position, and with '?' twice.
double pattern_cost(std::string_view p, std::size_t n, bool may_anchor) {
  const double choices = static_cast<double>(n) + 1;
  std::size_t i = 0;
  bool anchored = false;
  if (may_anchor && !p.empty() && p[0] == '^') {
    anchored = true;
    i = 1;
  }
  double factor = 1;
  auto set_end = [&](std::size_t j) {  // j is just past '['
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;
    while (j < p.size() && p[j] != ']') j += p[j] == '%' ? 2 : 1;
    return j + 1;
  };
  while (i < p.size()) {
    const char c = p[i];
    std::size_t end = i + 1;
    if (c == '(' || c == ')') {
      i = end;
      continue;
    }
    if (c == '%' && i + 1 < p.size()) {
      const char d = p[i + 1];
      if (d == 'b') {
        factor *= choices;
        i += 4;
        continue;
      }
      if (d == 'f') {
        i = i + 2 < p.size() && p[i + 2] == '[' ? set_end(i + 3) : i + 2;
        continue;
      }
      if (d >= '0' && d <= '9') {
        factor *= choices;  // a back reference compares up to the whole subject
        i += 2;
        continue;
      }
      end = i + 2;
    } else if (c == '[') {
      end = set_end(i + 1);
    }
    if (end < p.size()) {
      const char q = p[end];
      if (q == '*' || q == '+' || q == '-') {
        factor *= choices;
        ++end;
      } else if (q == '?') {
        factor *= 2;
        ++end;
      }
    }
    factor = std::min(factor, 1e30);
    i = end;
  }
  return (anchored ? 1.0 : choices) * factor + choices * static_cast<double>(p.size());
}

bool has_specials(std::string_view p) { return p.find_first_of("^$*+?.([%-") != std::string_view::npos; }

template <bool kMayAnchor, int kPlainArg>
int safe_pattern(lua_State* L) {
  if ((lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) &&
      (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER)) {
    std::size_t n = 0;
    std::size_t m = 0;
    lua_tolstring(L, 1, &n);
    const char* p = lua_tolstring(L, 2, &m);
    const bool plain = kPlainArg > 0 && lua_toboolean(L, kPlainArg);
    const std::string_view pattern(p, m);
    if (plain || !has_specials(pattern)) {
      charge(L, static_cast<double>(n) / 16);
    } else {
      const double cost = pattern_cost(pattern, n, kMayAnchor);
      if (cost > 1e9)
        return luaL_error(L,
                          "pattern is too costly to match against a subject of %d bytes; split the subject",
                          static_cast<int>(std::min<std::size_t>(n, 2147483647)));
      charge(L, cost);
    }
  }
  return call_original(L);
}

int safe_move(lua_State* L) {
  const lua_Integer f = luaL_checkinteger(L, 2);
  const lua_Integer e = luaL_checkinteger(L, 3);
  if (e >= f) charge(L, static_cast<double>(e) - static_cast<double>(f) + 1);
  return call_original(L);
}

int safe_sort(lua_State* L) {
  if (lua_type(L, 1) == LUA_TTABLE) {
    const double n = static_cast<double>(lua_rawlen(L, 1));
    charge(L, n * std::log2(n + 2));
  }
  return call_original(L);
}

void wrap(lua_State* L, int table, const char* name, lua_CFunction wrapper) {
  lua_getfield(L, table, name);
  lua_pushcclosure(L, wrapper, 1);
  lua_setfield(L, table, name);
}

}  // namespace

void open_sandbox_library(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  lua_pop(L, 1);
  luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
  lua_pop(L, 1);

  lua_pushglobaltable(L);
  const int globals = lua_gettop(L);
  for (const char* name : {"dofile", "loadfile", "load", "require", "collectgarbage"}) {
    lua_pushnil(L);
    lua_setfield(L, globals, name);
  }
  lua_pushcfunction(L, script_print);
  lua_setfield(L, globals, "print");
  lua_pushcfunction(L, safe_pcall);
  lua_setfield(L, globals, "pcall");
  lua_pushcfunction(L, safe_xpcall);
  lua_setfield(L, globals, "xpcall");
  wrap(L, globals, "setmetatable", safe_setmetatable);

  // A fixed seed keeps assemblies reproducible.
  lua_getfield(L, globals, LUA_MATHLIBNAME);
  lua_getfield(L, -1, "randomseed");
  lua_pushinteger(L, 0);
  lua_call(L, 1, 0);
  lua_pop(L, 1);

  lua_getfield(L, globals, LUA_STRLIBNAME);
  const int string_table = lua_gettop(L);
  wrap(L, string_table, "rep", safe_rep);
  wrap(L, string_table, "find", safe_pattern<true, 4>);
  wrap(L, string_table, "match", safe_pattern<true, 0>);
  wrap(L, string_table, "gmatch", safe_pattern<false, 0>);
  wrap(L, string_table, "gsub", safe_pattern<true, 0>);
  lua_pop(L, 1);

  lua_getfield(L, globals, LUA_TABLIBNAME);
  const int table_table = lua_gettop(L);
  wrap(L, table_table, "move", safe_move);
  wrap(L, table_table, "sort", safe_sort);
  lua_pop(L, 1);
  lua_pop(L, 1);
}

}  // namespace morvane
