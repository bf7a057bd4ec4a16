// A context with one file open and the script engine installed, standing in for
// the assembler: it keeps its own image and adopts what successful runs hand back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/assembler_context.hpp"
#include "script/vesk_script.hpp"

namespace morvane::testing_support {

struct ScriptFixture {
  AssemblerContext ctx;
  MemoryModel image;
  std::vector<AsmDiagnostic> warnings;

  explicit ScriptFixture(ScriptEngineOptions options = {}) : ctx(ctx_constructor()) {
    auto opened = ctx_apply_definitions(ctx, "main.asm", {});
    (void)opened;
    ctx.session.line_numbers.back() = 10;
    ctx.session.line_text = "  !vesk {";
    ctx.session.pass = 1;
    install_script_engine(ctx, options);
    image = ctx.emitter.memory;
  }

  // Runs a script as the !vesk directive does, adopting a successful run.
  VeskRunOutcome run(std::string_view source, std::string origin = "the !vesk block at main.asm:10",
                     std::int64_t line_base = 10) {
    VeskRunOutcome out = run_vesk_script(ctx, image, source, origin, line_base);
    warnings.insert(warnings.end(), out.printed.begin(), out.printed.end());
    if (out.adoption) {
      VeskAdoption taken = *out.adoption;
      vesk_adopt_into_context(ctx, taken);
      image = taken.memory;
      warnings.insert(warnings.end(), taken.warnings.begin(), taken.warnings.end());
    }
    return out;
  }

  // Runs a script that must succeed; gives its error message otherwise.
  std::string run_ok(std::string_view source) {
    VeskRunOutcome out = run(source);
    return out.error ? out.error->message : std::string();
  }

  std::string error_of(std::string_view source) {
    VeskRunOutcome out = run(source);
    return out.error ? out.error->message : std::string("<no error>");
  }

  void place_at(std::int64_t address) {
    image.emit_address = address;
    image.origin = static_cast<std::uint16_t>(address);
    ctx.session.location = address;
    ctx.session.statement_location = address;
  }
};

}  // namespace morvane::testing_support
