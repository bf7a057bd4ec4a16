// Reporting an AsmError at the assembler's current position: the shown position
// (which a LINE directive may rename), the source line and caret, the help text
// chosen by the error's code ("did you mean" hints) and the real-position note.
// The assembler state is read through ReportContext, which the context implements.
// Functions are pure over the ReportContext they are given; thread-safety is that
// of the implementation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/asm_error.hpp"
#include "diag/diagnostic.hpp"
#include "diag/near_name_memo.hpp"
#include "support/result.hpp"

namespace morvane {

// Where the statement being processed stands.
struct ReportPosition {
  std::string shown_file;  // current file: the LINE override's file when there is one
  std::int64_t shown_line = 0;
  std::string real_file;  // innermost file level's own name ("<none>" when none is open)
  std::int64_t real_line = 0;
  bool has_override_file = false;  // the innermost level has a LINE override with a file
  std::uint64_t column = 0;        // column of the token being processed, in characters
  std::string line_text;
};

// One script that ran so far: its origin text and the functions it defines.
struct ScriptLibraryInfo {
  std::string origin;
  std::vector<std::string> functions;
};

// What reporting reads of the assembler. The position is required; the hint
// sources default to "nothing known".
class ReportContext {
 public:
  virtual ~ReportContext() = default;

  virtual ReportPosition report_position() const = 0;

  // The macro whose expansion is being processed, if any.
  virtual std::optional<std::string> macro_name() const { return std::nullopt; }
  // The module path of the current scope ("" outside a module).
  virtual std::string module_path() const { return {}; }
  // True when `name` is known outside every module: a built-in symbol, or the
  // folded name is a constant or a label.
  virtual bool defined_at_top_level(std::string_view /*name*/) const { return false; }
  // Appends the name of every label and every constant to `out`, together in the order they
  // were defined. The views stay good while the names are not changed.
  virtual void symbol_names(std::vector<std::string_view>& /*out*/) const {}
  // Where the last near-name suggestion may be kept, with in `version` what tells whether
  // symbol_names still gives the same names (equal only while it does); none: nothing kept.
  virtual NearNameMemo* near_name_memo(std::array<std::uint64_t, 2>& /*version*/) const { return nullptr; }
  // Copies the script library; false when it cannot be locked.
  virtual bool script_library(std::vector<ScriptLibraryInfo>& /*out*/) const { return true; }
  // The names an INTERFACE lists for `library`, or nothing when it has no entry.
  virtual std::optional<std::vector<std::string>> interface_names(std::string_view /*library*/) const {
    return std::nullopt;
  }
  // The output formats this build can write, for the unknown-format help.
  virtual std::vector<std::string> output_format_names() const {
    return {"bin", "hex", "obj", "sna", "nex", "tlx"};
  }
};

// The diagnostic for `error` at the current position with the given severity.
AsmDiagnostic report_at_position(const ReportContext& context, AsmError error, Severity severity);
AsmDiagnostic report_error_at_position(const ReportContext& context, AsmError error);
// A message of no catalogue kind at the current position: no code and no help.
AsmDiagnostic report_message_at_position(const ReportContext& context, std::string message,
                                         Severity severity);

// Passes a value through and turns an error into report_error_at_position's diagnostic.
template <class T>
Result<T, AsmDiagnostic> report_error_at_position_opt(const ReportContext& context,
                                                      Result<T, AsmError> result) {
  if (result.ok()) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(result).value();
    }
  }
  return Err{report_error_at_position(context, std::move(result).error())};
}

// Adds "assembled at this position" at the real position with `column` when a
// LINE directive renamed the file; otherwise leaves the diagnostic unchanged.
void note_assembled_at_position(const ReportContext& context, AsmDiagnostic& diag, std::uint64_t column);

// The help text for an error, if its code has one.
std::optional<std::string> hint_for_error(const ReportContext& context, const AsmError& error);

}  // namespace morvane
