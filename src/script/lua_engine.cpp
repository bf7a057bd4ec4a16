// The Lua state of one assembly: set-up, limits, compilation, runs and calls.
#include "script/lua_engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/core.h>

#include <lua.hpp>

#include "script/host_api.hpp"

namespace morvane {

namespace {

// Registry keys (their addresses are the keys).
char kLibraryKey;  // name -> function of every library entry merged so far
// Values in the registry replace each other on a rebuild, while this shared metatable stays the
// same object, so scopes of earlier runs also follow a new library.
char kEnvMetaKey;  // metatable of the variable scopes of runs
char kFactoryKey;  // makes a closure with a fresh upvalue, see bind_fresh_env

constexpr int kHookGrain = 100;  // operations between two looks at the clock
// Units `charge_c_work` lets one run or call spend. The count hook ticks per Lua instruction, so a
// long string or table function would otherwise cost a single operation.
constexpr double kCWorkBudget = 1e9;

// Chunks are named "vesk#<id>", so messages start with "vesk#<id>:<line>: ".
struct PositionPrefix {
  std::uint64_t chunk = 0;
  std::int64_t line = 0;
};

std::optional<PositionPrefix> strip_position(std::string& message) {
  constexpr std::string_view kStart = "vesk#";
  if (message.compare(0, kStart.size(), kStart) != 0) return std::nullopt;
  std::size_t i = kStart.size();
  auto read_number = [&](std::uint64_t& out) {
    const std::size_t from = i;
    out = 0;
    // Stopping after 18 digits keeps the value within 64 bits, signed or not; a longer number then
    // fails the check for the character that follows.
    while (i < message.size() && message[i] >= '0' && message[i] <= '9' && i - from < 18) {
      out = out * 10 + static_cast<std::uint64_t>(message[i] - '0');
      ++i;
    }
    return i > from;
  };
  PositionPrefix p;
  std::uint64_t line = 0;
  if (!read_number(p.chunk) || i >= message.size() || message[i] != ':') return std::nullopt;
  ++i;
  if (!read_number(line) || message.compare(i, 2, ": ") != 0) return std::nullopt;
  p.line = static_cast<std::int64_t>(line);
  message.erase(0, i + 2);
  return p;
}

// The error value as text: strings and numbers as they are, other values by type.
std::string describe_error_value(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
    std::size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    return std::string(s, len);
  }
  return fmt::format("(error object is a {} value)", script_type_name(L, index));
}

// Makes the function at `chunk_index` use `env` as its globals through an upvalue
// of its own: functions that an earlier run of the same chunk defined keep theirs.
void bind_fresh_env(lua_State* L, int chunk_index, int env_index) {
  // The factory returns a closure whose only upvalue holds `env`. Joining the chunk's first
  // upvalue, its `_ENV`, to that one swaps the upvalue itself; assigning to the old upvalue would
  // also change the globals of functions made by earlier runs, because they share it.
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kFactoryKey);
  lua_pushvalue(L, env_index);
  lua_call(L, 1, 1);
  lua_upvaluejoin(L, chunk_index, 1, -1, 1);
  lua_pop(L, 1);
}

// Sets `ctx` in the global table without metamethods, so that functions of earlier
// runs (whose own scope no longer holds it) reach the context of the current one.
void set_current_context(lua_State* L, int box_index) {
  lua_pushglobaltable(L);
  lua_pushliteral(L, "ctx");
  // Index 0 is never a valid stack position, so it serves as the request to clear `ctx`.
  if (box_index) {
    lua_pushvalue(L, box_index);
  } else {
    lua_pushnil(L);
  }
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Clears the box when the run ends, however it ends.
struct BoxReset {
  ContextBox* box;
  ~BoxReset() {
    if (box) box->context = nullptr;
  }
};

}  // namespace

// --- Hooks and handlers -------------------------------------------------------------------

void engine_hook(lua_State* L, lua_Debug* ar) {
  // Runs for two events: every few instructions it charges the operation and time budgets, and on
  // each call it checks the depth. Outside an active run it does nothing.
  LuaScriptEngine* engine = LuaScriptEngine::of(L);
  RunLimits& limits = engine->limits_;
  if (!limits.active) return;
  if (ar->event == LUA_HOOKCOUNT) {
    // Reached again when a script has caught a limit error: the flag is still set, so the same
    // error is raised once more.
    if (limits.any_hit()) engine->raise_limit_error(L);
    // The hook count is the number of instructions since the last look, so this charges exactly
    // what ran.
    limits.operations_left -= lua_gethookcount(L);
    if (limits.operations_left <= 0) {
      limits.operation_limit_hit = true;
      engine->raise_limit_error(L);
    }
    if (std::chrono::steady_clock::now() > limits.deadline) {
      limits.time_limit_hit = true;
      engine->raise_limit_error(L);
    }
    // The last step is shortened so that the budget ends on the exact instruction. With a limit of
    // 250 the hook fires after 100, 100 and 50 operations, and the third look finds 0 left.
    const int next = static_cast<int>(std::min<std::int64_t>(kHookGrain, limits.operations_left));
    lua_sethook(L, engine_hook, LUA_MASKCOUNT | LUA_MASKCALL, next);
    return;
  }
  if (ar->event == LUA_HOOKCALL) {
    lua_getinfo(L, "S", ar);
    // Entering a C function is not checked, though its frame still counts as a level for script
    // functions called from inside it.
    if (ar->what[0] == 'C') return;
    // Level 0 is the called function; the outermost script function sits one level
    // below the engine's own entry function.
    lua_Debug outer;
    // With a limit of 3, level 5 exists once there are six frames: the entry function, the
    // outermost script function and four nested calls. The fourth nested call therefore fails. The
    // error sets no limit flag, unlike the budgets above.
    if (lua_getstack(L, engine->options_.call_depth_limit + 2, &outer)) {
      lua_pushfstring(L, "call depth limit of %d exceeded", engine->options_.call_depth_limit);
      lua_error(L);
    }
  }
}

// Called by lua_pcall at the point of the error, before the stack unwinds, which is the only time
// the frames can still be walked for a line. Leaves the message as its single result and the line
// in `fault_line_`, where `fault_from` picks it up.
int engine_message_handler(lua_State* L) {
  LuaScriptEngine* engine = LuaScriptEngine::of(L);
  if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
    lua_pushstring(L, describe_error_value(L, 1).c_str());
    lua_replace(L, 1);
  }
  // The innermost frame of the running text gives the line: inside a function of
  // another script that is the line that called into it.
  lua_Debug ar;
  for (int level = 0; lua_getstack(L, level, &ar); ++level) {
    lua_getinfo(L, "Sl", &ar);
    // `ar.source` keeps the leading "=" of the chunk name, so `current_source_` is built with it
    // too. C frames have no current line and are passed over.
    if (ar.currentline > 0 && engine->current_source_ == ar.source) {
      engine->fault_line_ = ar.currentline;
      break;
    }
  }
  lua_settop(L, 1);
  return 1;
}

// --- Engine -------------------------------------------------------------------------------

LuaScriptEngine* LuaScriptEngine::of(lua_State* L) {
  // The extra space belongs to the Lua state itself and is filled by `ensure_started` right after
  // the state is made; before that it holds no engine.
  return *static_cast<LuaScriptEngine**>(lua_getextraspace(L));
}

// The allocator Lua calls for all its memory. It keeps `used` equal to the bytes handed out and
// refuses growth past the limit, which Lua reports as LUA_ERRMEM.
void* LuaScriptEngine::allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* state = static_cast<AllocState*>(ud);
  // For a new block Lua passes a type tag in `osize` instead of a size, so it must not enter the
  // sum.
  const std::size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    state->used -= old;
    return nullptr;
  }
  // Only growth is tested, because Lua expects a shrink to succeed. With a limit of 1000, 900 used
  // and a block going from 100 to 250, the total would be 1050 and the request is refused.
  if (nsize > old && state->used - old + nsize > state->limit) return nullptr;
  void* block = std::realloc(ptr, nsize);
  if (!block) {
    if (nsize <= old) return ptr;  // a shrink that failed keeps the larger block
    return nullptr;
  }
  state->used = state->used - old + nsize;
  return block;
}

// Runs `body` inside a protected call, so that a Lua error in it returns here as a status instead
// of reaching the panic handler. The lambda must be captureless to be a C function, hence the
// address of `body` travels as light userdata. The body starts on an empty stack and may use
// absolute indices from 1.
template <class F>
int LuaScriptEngine::protect(F&& body, std::string* failure) {
  using Body = std::remove_reference_t<F>;
  lua_State* L = state_;
  lua_pushcfunction(L, [](lua_State* S) -> int {
    auto* fn = static_cast<Body*>(lua_touserdata(S, 1));
    lua_settop(S, 0);
    std::string what;
    try {
      (*fn)(S);
      return 0;
    } catch (const std::exception& e) {
      what = e.what();
    }
    // The catch block is already left here: lua_error jumps away and must not do so while a C++
    // exception is being handled. C++ exceptions thus reach the caller as ordinary Lua errors.
    lua_pushlstring(S, what.data(), what.size());
    return lua_error(S);
  });
  lua_pushlightuserdata(L, &body);
  const int status = lua_pcall(L, 1, 0, 0);
  if (status != LUA_OK) {
    if (failure) *failure = status == LUA_ERRMEM ? limit_message() : describe_error_value(L, -1);
    lua_pop(L, 1);
  }
  return status;
}

LuaScriptEngine::LuaScriptEngine(ScriptEngineOptions options) : options_(options) {
  alloc_.limit = options_.memory_limit;
  alloc_.limits = &limits_;
}

// Most sources hold no script, so the Lua state is made when the first one needs it.
bool LuaScriptEngine::ensure_started() {
  // A failed start is remembered, so later calls return false at once without trying again.
  if (state_ || start_failed_) return state_ != nullptr;
  // The state stores the address of `alloc_`, and its extra space that of the engine, so the
  // engine must stay where it is while the state lives.
  state_ = lua_newstate(&LuaScriptEngine::allocate, &alloc_);
  if (!state_) {
    start_failed_ = true;
    return false;
  }
  *static_cast<LuaScriptEngine**>(lua_getextraspace(state_)) = this;
  const int status = protect(
      [](lua_State* L) {
        open_sandbox_library(L);
        register_host_api(L);
        // Functions of the library, looked up after a run's own variables and
        // before the standard library.
        lua_newtable(L);
        // Together with the scope metatable below, this gives the lookup order: the run's scope,
        // then the library table, then the globals.
        lua_newtable(L);
        lua_pushglobaltable(L);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kLibraryKey);
        lua_newtable(L);
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kLibraryKey);
        lua_setfield(L, -2, "__index");
        // With `__metatable` set, getmetatable on a scope yields false and setmetatable raises an
        // error, so a script cannot reach the shared library table through its `_G`.
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kEnvMetaKey);
        // The chunk takes the environment as its argument and returns a closure over it. Each call
        // creates a new local `e`, and so a new upvalue for `bind_fresh_env`.
        constexpr std::string_view kFactory = "local e = ... return function() return e end";
        if (luaL_loadbufferx(L, kFactory.data(), kFactory.size(), "=vesk-scope", "t") != LUA_OK) lua_error(L);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kFactoryKey);
      },
      nullptr);
  if (status != LUA_OK) {
    // Nothing of a half-built state is kept; `state_` goes back to null so that the destructor
    // does not close it twice.
    lua_close(state_);
    state_ = nullptr;
    start_failed_ = true;
  }
  return state_ != nullptr;
}

LuaScriptEngine::~LuaScriptEngine() {
  if (state_) lua_close(state_);
}

std::vector<std::string> LuaScriptEngine::defined_functions(const CompiledScript& script) const {
  return script.functions;
}

// Memory has no flag of its own and is the fallback, so the text is only right when a limit flag
// is set or the status was LUA_ERRMEM.
std::string LuaScriptEngine::limit_message() const {
  if (limits_.time_limit_hit)
    return fmt::format("the script ran longer than the limit of {} ms", options_.time_limit.count());
  if (limits_.operation_limit_hit)
    return fmt::format("operation limit of {} exceeded", options_.operation_limit);
  if (limits_.work_limit_hit) return "too much work inside string or table functions";
  return fmt::format("script memory limit of {} bytes exceeded", options_.memory_limit);
}

// Callers set the matching flag first, since both the message and the repeated failure in
// `engine_hook` depend on it.
void LuaScriptEngine::raise_limit_error(lua_State* L) {
  // Every further operation fails too, so a pcall in the script cannot carry on.
  lua_sethook(L, engine_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
  lua_pushstring(L, limit_message().c_str());
  lua_error(L);
  std::abort();  // lua_error does not return
}

// Counts work done inside C functions, in units the caller chooses. The sum is a double, so a huge
// charge pushes it over the budget instead of wrapping around.
void LuaScriptEngine::charge_c_work(lua_State* L, double units) {
  if (!limits_.active) return;
  limits_.c_work += units;
  if (limits_.c_work > kCWorkBudget) {
    limits_.work_limit_hit = true;
    raise_limit_error(L);
  }
}

void LuaScriptEngine::record_printed_line(std::string line) {
  if (!output_) return;
  output_->with([&](std::vector<std::string>& lines) {
    // Only the first lines of a batch are ever shown: later ones are kept as
    // placeholders so that the count of lines left out stays right.
    if (lines.size() >= 20) line.clear();
    lines.push_back(std::move(line));
  });
}

void LuaScriptEngine::begin_limits() {
  // A fresh value also drops the flags of the previous run. Callers do this just before the
  // protected call, so that merging the library and building the scope use up no script time.
  limits_ = RunLimits{};
  limits_.active = true;
  limits_.operations_left = options_.operation_limit;
  limits_.deadline = std::chrono::steady_clock::now() + options_.time_limit;
}

// Brings the library table in line with `library`, with `merged_` recording the entries already
// taken in, by position. Must run before a script starts; it leaves the stack as it found it,
// which the fixed indices in `run` and `call_function` rely on.
void LuaScriptEngine::sync_library(lua_State* L, const std::vector<ScriptLibraryEntry>& library) {
  // The list counts as extended when it is at least as long as `merged_` and has the same script
  // at the last merged position. With 3 merged and 5 listed, only entries 3 and 4 are then added;
  // otherwise the table is rebuilt from nothing.
  const bool extends = merged_.size() <= library.size() &&
                       (merged_.empty() || library[merged_.size() - 1].script.get() == merged_.back());
  if (!extends) {
    merged_.clear();
    lua_newtable(L);
    lua_newtable(L);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kLibraryKey);
    // The scope metatable must point to the new table as well, or runs would keep looking names up
    // in the old one.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kEnvMetaKey);
    lua_insert(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
  }
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kLibraryKey);
  const int table = lua_gettop(L);
  for (std::size_t i = merged_.size(); i < library.size(); ++i) {
    const CompiledScript* script = library[i].script.get();
    // Recorded even when the entry is skipped below, because the size of `merged_` is the index at
    // which the next merge starts.
    merged_.push_back(script);
    if (!script || script->engine != this || script->functions_ref < 0) continue;
    lua_rawgeti(L, LUA_REGISTRYINDEX, script->functions_ref);
    for (const std::string& name : script->functions) {
      lua_pushlstring(L, name.data(), name.size());
      // One copy of the name is used up by the lookup, the other is the key for the store. A later
      // entry overwrites an earlier function of the same name, which agrees with the backward
      // search in `call_function`.
      lua_pushvalue(L, -1);
      lua_rawget(L, -3);
      lua_rawset(L, table);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// Turns a failed run into a fault. A limit outranks the error text, since the script may have
// caught the limit error and then failed with another message.
ScriptFault LuaScriptEngine::fault_from(int status, std::string message, std::uint64_t chunk_id) const {
  ScriptFault fault;
  if (limits_.any_hit() || status == LUA_ERRMEM) {
    fault.message = limit_message();
  } else {
    auto prefix = strip_position(message);
    fault.message = std::move(message);
    // A position from another chunk is still cut from the text, but its line number would mean
    // nothing in the script being reported.
    if (prefix && prefix->chunk == chunk_id) fault.line = prefix->line;
  }
  // The line found by the message handler wins over the one in the text, as it lies in the running
  // script even when the error arose in a library function.
  if (fault_line_) fault.line = fault_line_;
  return fault;
}

Result<std::shared_ptr<const CompiledScript>, ScriptFault> LuaScriptEngine::compile(std::string_view source) {
  if (!ensure_started()) return Err{ScriptFault{"the script engine could not be started", std::nullopt, false}};
  auto compiled = std::make_shared<CompiledScript>();
  compiled->engine = this;
  compiled->id = ++next_chunk_id_;
  // The "=" tells Lua to show the rest of the name unchanged in messages, which gives the
  // "vesk#<id>" that `strip_position` looks for.
  const std::string name = fmt::format("=vesk#{}", compiled->id);
  int load_status = LUA_OK;
  std::string load_message;
  std::string failure;
  // Old flags would make `limit_message` name the wrong limit if memory runs out while loading.
  limits_ = RunLimits{};
  const int status = protect(
      [&](lua_State* L) {
        // A syntax error is recorded here and the body returns normally, so that `status` reports
        // only failures of the engine itself. Mode "t" refuses precompiled chunks.
        load_status = luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t");
        if (load_status != LUA_OK) {
          load_message = describe_error_value(L, -1);
          lua_pop(L, 1);
          return;
        }
        compiled->chunk_ref = luaL_ref(L, LUA_REGISTRYINDEX);
      },
      &failure);
  if (status != LUA_OK) return Err{ScriptFault{failure, std::nullopt, false}};
  if (load_status != LUA_OK) {
    // No message handler runs during loading, so a line left by an earlier run must be cleared;
    // the line of a syntax error comes from its prefix.
    fault_line_.reset();
    if (load_status == LUA_ERRMEM)
      load_message = fmt::format("script memory limit of {} bytes exceeded", options_.memory_limit);
    return Err{fault_from(LUA_ERRSYNTAX, std::move(load_message), compiled->id)};
  }
  return std::shared_ptr<const CompiledScript>(std::move(compiled));
}

// Runs the chunk in a new variable scope with `copy` as `ctx`, then collects the functions it
// defined into a new `CompiledScript`. Two outcomes are kept apart: `status` covers the engine's
// own steps, `script_status` the script.
Result<LuaScriptEngine::RunSuccess, ScriptFault> LuaScriptEngine::run(
    const CompiledScript& script, AssemblerContext& copy, const std::vector<ScriptLibraryEntry>& library) {
  if (!ensure_started()) return Err{ScriptFault{"the script engine could not be started", std::nullopt, false}};
  // `output_`, `limits_`, `fault_line_` and `current_source_` serve one run at a time, so a nested
  // run is refused before it can overwrite them. Registry references are only valid in the engine
  // that made them.
  if (busy_ || script.engine != this)
    return Err{ScriptFault{"a script cannot start while another one runs", std::nullopt, false}};
  busy_ = true;
  output_ = copy.script_output;
  current_source_ = fmt::format("=vesk#{}", script.id);
  fault_line_.reset();
  limits_ = RunLimits{};

  int script_status = LUA_OK;
  std::string script_message;
  bool ctx_intact = false;
  std::optional<std::string> replaced_by;
  // `script` is const and may be run again, so the functions go into a separate object with the
  // same id and chunk reference.
  auto library_script = std::make_shared<CompiledScript>();
  library_script->engine = this;
  library_script->id = script.id;
  library_script->chunk_ref = script.chunk_ref;
  std::string failure;

  const int status = protect(
      [&](lua_State* L) {
        sync_library(L, library);
        BoxReset reset{push_context(L, &copy)};  // 1
        lua_newtable(L);                         // 2: the run's variable scope
        lua_pushvalue(L, 1);
        lua_setfield(L, 2, "ctx");
        // `_G` is the run's own scope, so `_G[name]` finds the script's globals and
        // writing through it cannot change the library that later runs share.
        lua_pushvalue(L, 2);
        lua_setfield(L, 2, "_G");
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kEnvMetaKey);
        lua_setmetatable(L, 2);
        set_current_context(L, 1);
        lua_pushcfunction(L, engine_message_handler);         // 3
        lua_rawgeti(L, LUA_REGISTRYINDEX, script.chunk_ref);  // 4
        // The registry holds one function per chunk and every run gets that same one, so its
        // environment has to be bound anew each time.
        bind_fresh_env(L, 4, 2);

        begin_limits();
        lua_sethook(L, engine_hook, LUA_MASKCOUNT | LUA_MASKCALL,
                    static_cast<int>(std::min<std::int64_t>(kHookGrain, limits_.operations_left)));
        script_status = lua_pcall(L, 0, 0, 3);
        // Without this the hook would keep firing during the bookkeeping that follows.
        lua_sethook(L, nullptr, 0, 0);
        if (script_status != LUA_OK) {
          script_message = describe_error_value(L, -1);
          lua_pop(L, 1);
        }
        // Errors from here on are the engine's own bookkeeping, not the script's.
        const bool limit_hit = limits_.any_hit();
        limits_.active = false;

        lua_pushliteral(L, "ctx");
        // A raw read is needed: after `ctx = nil` a normal lookup would go on to the global table
        // and find the context set there, hiding the change.
        lua_rawget(L, 2);
        ctx_intact = lua_rawequal(L, -1, 1) != 0;
        // Copied into a string of its own while the value is still on the stack.
        if (!ctx_intact) replaced_by = std::string(script_type_name(L, -1));
        lua_pop(L, 1);

        // The flag is checked besides the status, because a script may end normally after catching
        // a limit error.
        if (script_status == LUA_OK && !limit_hit) {
          lua_newtable(L);  // the functions the run defined
          const int defined = lua_gettop(L);
          lua_pushnil(L);
          while (lua_next(L, 2)) {
            // Keeps Lua functions under string keys. `p = print` is left out as a C function, and
            // `ctx` and `_G` are not functions. Testing the key's type first also matters for
            // lua_tolstring, which would convert a number key in place and confuse lua_next.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION &&
                !lua_iscfunction(L, -1)) {
              std::size_t len = 0;
              const char* key = lua_tolstring(L, -2, &len);
              library_script->functions.emplace_back(key, len);
              // Turns key, value into key, key, value: the store takes the upper two and leaves
              // the key that lua_next needs to continue.
              lua_pushvalue(L, -2);
              lua_insert(L, -2);
              lua_rawset(L, defined);
            } else {
              lua_pop(L, 1);
            }
          }
          // `call_function` and `script_defines_function` use binary search and depend on this
          // order.
          std::sort(library_script->functions.begin(), library_script->functions.end());
          library_script->functions_ref = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        // The scope no longer holds the context: functions defined in it find the
        // context of whichever run calls them.
        lua_pushliteral(L, "ctx");
        lua_pushnil(L);
        lua_rawset(L, 2);
        set_current_context(L, 0);
      },
      &failure);
  // Repeated for the case that an error left the body before its own reset.
  lua_sethook(state_, nullptr, 0, 0);
  output_.reset();
  busy_ = false;

  if (status != LUA_OK) {
    limits_.active = false;
    return Err{ScriptFault{failure, std::nullopt, false}};
  }
  const bool limit_hit = limits_.any_hit();
  if (script_status != LUA_OK || limit_hit) {
    ScriptFault fault = fault_from(script_status, std::move(script_message), script.id);
    // Reported for failed runs too.
    fault.ctx_intact = ctx_intact;
    return Err{std::move(fault)};
  }
  RunSuccess success;
  success.library_script = std::move(library_script);
  // A replaced `ctx` is no fault here; the type of the new value is handed to the caller to judge.
  if (!ctx_intact) success.ctx_replaced_by = std::move(replaced_by);
  return success;
}

namespace {

// The script name an origin gives: its last path component less ".vesk"; origins
// that are not script files give none.
std::optional<std::string_view> script_name_of(std::string_view origin) {
  constexpr std::string_view kExt = ".vesk";
  if (origin.size() < kExt.size() || origin.compare(origin.size() - kExt.size(), kExt.size(), kExt) != 0)
    return std::nullopt;
  const std::size_t slash = origin.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? origin : origin.substr(slash + 1);
  // "lib/mem.vesk" gives "mem". The extension contains no separator, so the last component is at
  // least as long as it and the subtraction cannot wrap.
  return name.substr(0, name.size() - kExt.size());
}

}  // namespace

// Finds a library function, calls it with `arguments` and converts its one result. No new scope is
// made: the function keeps the variables of the run that defined it and finds `ctx` through the
// global table.
Result<ExprValue, AsmError> LuaScriptEngine::call_function(AssemblerContext& call_copy,
                                                           std::string_view function,
                                                           std::vector<ExprValue> arguments) {
  const std::string name(function);
  auto failed = [&](std::string text) {
    return Err{AsmError::make(AsmErrorKind::ScriptFunctionFailed, name, std::move(text))};
  };
  if (!ensure_started()) return failed("the script engine could not be started");
  if (busy_) return failed("a script function cannot be called while a script runs");

  const std::vector<ScriptLibraryEntry> library =
      call_copy.script_library.with([](const std::vector<ScriptLibraryEntry>& list) { return list; });
  std::optional<std::string_view> script_part;
  std::string_view function_part = function;
  // "mem.copy" looks for `copy` only in scripts named `mem`; a plain "copy" is looked for in every
  // script.
  if (const std::size_t dot = function.find('.'); dot != std::string_view::npos) {
    script_part = function.substr(0, dot);
    function_part = function.substr(dot + 1);
  }
  const CompiledScript* target = nullptr;
  // Searched from the end, so the latest definition of a name wins.
  for (auto it = library.rbegin(); it != library.rend() && !target; ++it) {
    const CompiledScript* script = it->script.get();
    if (!script || script->engine != this || script->functions_ref < 0) continue;
    if (script_part && script_name_of(it->origin) != script_part) continue;
    if (std::binary_search(script->functions.begin(), script->functions.end(), function_part))
      target = script;
  }
  if (!target) return Err{AsmError::make(AsmErrorKind::UndefinedScriptFunction, name)};

  busy_ = true;
  output_ = call_copy.script_output;
  current_source_ = fmt::format("=vesk#{}", target->id);
  fault_line_.reset();
  limits_ = RunLimits{};
  int call_status = LUA_OK;
  std::string call_message;
  std::optional<ExprValue> result;
  std::string result_type;
  std::string failure;
  const int status = protect(
      [&](lua_State* L) {
        sync_library(L, library);
        BoxReset reset{push_context(L, &call_copy)};  // 1
        set_current_context(L, 1);
        lua_pushcfunction(L, engine_message_handler);  // 2
        lua_rawgeti(L, LUA_REGISTRYINDEX, target->functions_ref);
        lua_pushlstring(L, function_part.data(), function_part.size());
        lua_rawget(L, -2);
        // Removing the table the function came from puts the function at index 3, directly below
        // its arguments as lua_pcall requires.
        lua_remove(L, -2);  // 3: the function
        // The count is capped so that the cast and the added slot stay within int. Too little
        // stack raises an error, which `protect` turns into a failed call.
        luaL_checkstack(L, static_cast<int>(std::min<std::size_t>(arguments.size(), 1000000)) + 1,
                        "too many arguments");
        for (const ExprValue& value : arguments) {
          if (value.is_number()) {
            lua_pushinteger(L, value.number());
          } else {
            // Passing the length keeps zero bytes inside the string.
            lua_pushlstring(L, value.string().data(), value.string().size());
          }
        }
        begin_limits();
        lua_sethook(L, engine_hook, LUA_MASKCOUNT | LUA_MASKCALL,
                    static_cast<int>(std::min<std::int64_t>(kHookGrain, limits_.operations_left)));
        // Exactly one result is asked for: extra ones are dropped, and a function that returns
        // nothing yields nil, which is rejected below.
        call_status = lua_pcall(L, static_cast<int>(arguments.size()), 1, 2);
        lua_sethook(L, nullptr, 0, 0);
        limits_.active = false;
        if (call_status != LUA_OK) {
          call_message = describe_error_value(L, -1);
        } else if (lua_type(L, -1) == LUA_TNUMBER && lua_isinteger(L, -1)) {
          // Only the integer subtype is accepted: `10 // 2` returns 5 and passes, while `10 / 2`
          // returns the float 5.0 and is refused.
          result.emplace(static_cast<std::int64_t>(lua_tointeger(L, -1)));
        } else if (lua_type(L, -1) == LUA_TSTRING) {
          std::size_t len = 0;
          const char* s = lua_tolstring(L, -1, &len);
          result.emplace(std::string(s, len));
        } else {
          result_type = script_type_name(L, -1);
        }
        lua_pop(L, 1);
        set_current_context(L, 0);
      },
      &failure);
  lua_sethook(state_, nullptr, 0, 0);
  output_.reset();
  busy_ = false;

  if (status != LUA_OK) return failed(failure);
  const bool limit_hit = limits_.any_hit();
  if (call_status != LUA_OK || limit_hit) {
    ScriptFault fault = fault_from(call_status, std::move(call_message), target->id);
    // Only the text is passed on; the error made here carries no script line.
    return failed(std::move(fault.message));
  }
  if (result) return std::move(*result);
  return Err{AsmError::make(
      AsmErrorKind::GeneralError,
      fmt::format("Vesk function `{}` returned {}, expected a number or a string", name, result_type))};
}

bool script_defines_function(const CompiledScript& script, std::string_view name) {
  // True only for the object a successful run returns, as `compile` leaves the list empty.
  return std::binary_search(script.functions.begin(), script.functions.end(), name);
}

// Creating the engine starts no Lua state yet. Scripts compiled by an engine that was in the slot
// before are refused by the new one, since they name their own engine.
void install_script_engine(AssemblerContext& context, ScriptEngineOptions options) {
  auto engine = std::make_shared<LuaScriptEngine>(options);
  context.script_engine.with([&](std::shared_ptr<ScriptEngine>& slot) { slot = std::move(engine); });
}

}  // namespace morvane
