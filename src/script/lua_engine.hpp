// The Lua 5.4 engine behind one assembly's scripts: a sandboxed state with a capped
// allocator, the operation, call-depth and time limits, compilation of texts, runs
// of a compiled text against a context copy, and calls of library functions by name.
// Not thread-safe: an engine belongs to one assembly and is used from its thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assembler_context.hpp"
#include "script/vesk_script.hpp"

struct lua_State;
struct lua_Debug;

namespace morvane {

// A compiled text (from the cache) or, for a library entry, the text together with
// the functions one successful run of it defined.
struct CompiledScript {
  const void* engine = nullptr;        // the engine whose state holds the references below
  std::uint64_t id = 0;                // chunk number; the chunk is named "vesk#<id>" inside Lua
  int chunk_ref = -1;                  // registry reference to the compiled main function
  int functions_ref = -1;              // registry reference to a table name -> function (library entries)
  std::vector<std::string> functions;  // names of the defined functions, sorted
};

// Why a compilation or a run failed, in the engine's words.
struct ScriptFault {
  std::string message;               // position prefix removed
  std::optional<std::int64_t> line;  // line in the text being compiled or run
  bool ctx_intact = false;           // `ctx` still held this run's context when it failed
};

// The limits and the accounting of the run or call going on.
struct RunLimits {
  bool active = false;
  bool operation_limit_hit = false;
  bool time_limit_hit = false;
  bool memory_exhausted = false;
  bool work_limit_hit = false;
  double c_work = 0;  // work done inside library functions the hook cannot see
  std::chrono::steady_clock::time_point deadline{};
  std::int64_t operations_left = 0;

  bool any_hit() const { return operation_limit_hit || time_limit_hit || memory_exhausted || work_limit_hit; }
};

class LuaScriptEngine final : public ScriptEngine {
 public:
  explicit LuaScriptEngine(ScriptEngineOptions options);
  ~LuaScriptEngine() override;
  LuaScriptEngine(const LuaScriptEngine&) = delete;
  LuaScriptEngine& operator=(const LuaScriptEngine&) = delete;

  Result<ExprValue, AsmError> call_function(AssemblerContext& call_copy, std::string_view function,
                                            std::vector<ExprValue> arguments) override;
  std::vector<std::string> defined_functions(const CompiledScript& script) const override;

  // Makes the Lua state on first use; false when it cannot be made.
  bool ensure_started();
  const ScriptEngineOptions& options() const { return options_; }

  // Compiles a text (text chunks only). Each call makes a new chunk.
  Result<std::shared_ptr<const CompiledScript>, ScriptFault> compile(std::string_view source);

  // What a successful run leaves: the library form of the script and, when the
  // script put something else into `ctx`, the type name of that value.
  struct RunSuccess {
    std::shared_ptr<const CompiledScript> library_script;
    std::optional<std::string> ctx_replaced_by;
  };
  // Runs `script` with `ctx` bound to `copy`, the functions of `library` reachable.
  Result<RunSuccess, ScriptFault> run(const CompiledScript& script, AssemblerContext& copy,
                                      const std::vector<ScriptLibraryEntry>& library);

  // Used by the Lua-side functions (hooks, print, wrappers) through the state.
  static LuaScriptEngine* of(lua_State* L);
  RunLimits& limits() { return limits_; }
  // Charges work done inside a C library function; raises the limit error when the
  // run's allowance is spent.
  void charge_c_work(lua_State* L, double units);
  // Appends a printed line to the output of the context that is running.
  void record_printed_line(std::string line);
  [[noreturn]] void raise_limit_error(lua_State* L);
  std::string limit_message() const;

 private:
  struct Call;
  template <class F>
  int protect(F&& body, std::string* failure);
  void begin_limits();
  void sync_library(lua_State* L, const std::vector<ScriptLibraryEntry>& library);
  ScriptFault fault_from(int status, std::string message, std::uint64_t chunk_id) const;

  ScriptEngineOptions options_;
  struct AllocState {
    std::size_t used = 0;
    std::size_t limit = 0;
    RunLimits* limits = nullptr;
  } alloc_;
  lua_State* state_ = nullptr;
  bool start_failed_ = false;
  RunLimits limits_;
  std::uint64_t next_chunk_id_ = 0;
  bool busy_ = false;
  std::string current_source_;                 // "=vesk#<id>" of the chunk being run
  std::optional<std::int64_t> fault_line_;     // set by the message handler
  std::optional<ScriptOutputHandle> output_;   // output of the context that is running
  std::vector<const CompiledScript*> merged_;  // library entries merged into the lookup table

  friend int engine_message_handler(lua_State* L);
  friend void engine_hook(lua_State* L, ::lua_Debug* ar);
  static void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize);
};

}  // namespace morvane
