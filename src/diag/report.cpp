/*
 * Builds diagnostics at the assembler's current position and chooses their help text. Data comes
 * in through a ReportContext: the position gives file, line, caret and source text, while names,
 * scripts and interfaces feed the hints. An error first gets its hint by code, then the same
 * position-and-caret path as a plain message, and last its code and help are filled in. The one
 * state kept between calls is the near-name memo, which belongs to the context's side, and the
 * switch that enables it, read once per process.
 */
#include "diag/report.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "support/speed_switch.hpp"
#include "support/text_util.hpp"

namespace morvane {

namespace {

// The text is a view, so it must point at storage that outlives the table, as the string literals
// below do.
struct FixedHint {
  std::uint32_t code;
  std::string_view text;
};

// Helps that do not depend on the assembler's state.
constexpr std::array<FixedHint, 12> kFixedHints = {{
    {1016, "use `!device zxnext` or `!opt z80n on`"},
    {1019, "use `!opt cspect on`"},
    {1085, "`bin` and `hex` cannot express a gap. Assemble each region as its own target"},
    {1092,
     "a relocation can patch `dw label`, `label & $ff`, `label >> 8`, or a difference such as "
     "`stop - start`"},
    {1118, "hold it by address with `dw`"},
    {1149, "an ORG that moves backwards cannot be written to `bin` or `hex`"},
    {1155, "use `SECTION x, at=$8000`"},
    {1156, "assemble with `-f obj`"},
    {1158, "use `SECTION x, page=5`"},
    {1159, "the linker removes unreached sections"},
    {1162, "the staleness check did not run"},
    {1163, "set the header in the `[[target]]` that links the image"},
}};

std::string join(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

// The nearest name at distance 1 or 2: the first such name, replaced only by a
// later one that is strictly nearer.
std::optional<std::string> nearest_within_two(const std::vector<std::string>& names,
                                              std::string_view target) {
  // Distance 0 is passed over, so the called name itself is never suggested back. Callers hand in
  // a sorted list, which makes the alphabetically first of equally near names win.
  std::optional<std::string> best;
  std::uint64_t best_distance = 0;
  for (const auto& name : names) {
    const auto d = edit_distance(name, target);
    if (d < 1 || d > 2) continue;
    if (!best || d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

constexpr const char* kNearNameMemoVariable = "MORVANE_NEAR_NAME_MEMO";

// The nearest defined name within distance 2. Of equally near names the first met is
// named, which is the one defined first, label or constant.
std::optional<std::string> hint_undefined_symbol(const ReportContext& context, const std::string& name) {
  // Names starting with a dot get no hint at all, and the test for empty must come first because
  // front() needs a character.
  if (name.empty() || name.front() == '.') return std::nullopt;
  const std::string module = context.module_path();
  // This is asked before the memo is consulted, so a kept near-name suggestion cannot hide the
  // more exact `@` advice.
  if (!module.empty() && context.defined_at_top_level(name)) {
    return fmt::format("`{0}` is defined outside this module. Use `@{0}`", name);
  }
  const std::string prefix = module.empty() ? std::string() : module + ".";
  static const bool keep = speed_switch_on(kNearNameMemoVariable);
  std::array<std::uint64_t, 2> version{};
  // The call also fills `version`, so it has to run before the comparison below. With no memo
  // every report compares the names afresh.
  NearNameMemo* memo = keep ? context.near_name_memo(version) : nullptr;
  // The prefix is part of the match because the same undefined name in another module is compared
  // against differently shortened names. A kept result without a suggestion counts too and saves
  // the search.
  if (memo != nullptr && memo->kept && memo->names_version == version && memo->name == name &&
      memo->prefix == prefix) {
    if (!memo->suggestion) return std::nullopt;
    return fmt::format("did you mean `{}`?", *memo->suggestion);
  }
  // The names are taken in one call and compared in a plain loop: a document has thousands.
  std::vector<std::string_view> names;
  context.symbol_names(names);
  std::optional<std::string_view> best;
  std::uint64_t best_distance = 3;  // a name must come nearer than this
  const DistanceBelow distance_to_name(name);
  for (std::string_view compared : names) {
    // Inside module `game`, `game.loop` is compared as `loop`, so an undefined `lop` is one edit
    // away and the suggestion is given in its short form. Names of other modules keep their full
    // path.
    if (!prefix.empty() && compared.starts_with(prefix)) compared.remove_prefix(prefix.size());
    // The bound shrinks to the best distance so far: after a hit at 2 only a nearer name can
    // replace it, which keeps the first of equals.
    if (const auto d = distance_to_name(compared, best_distance)) {
      best = compared;
      best_distance = *d;
    }
  }
  if (memo != nullptr) {
    memo->name = name;
    memo->prefix = prefix;
    memo->names_version = version;
    // The suggestion is copied into a string because the views from symbol_names hold only until
    // the names change, while the memo lives on.
    memo->suggestion = best ? std::optional<std::string>(*best) : std::nullopt;
    memo->kept = true;
  }
  if (!best) return std::nullopt;
  return fmt::format("did you mean `{}`?", *best);
}

// The script name an origin gives: its last path component without ".vesk";
// origins that do not end in ".vesk" give none.
std::optional<std::string> script_name_of(std::string_view origin) {
  constexpr std::string_view kExt = ".vesk";
  if (!origin.ends_with(kExt)) return std::nullopt;
  const auto slash = origin.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? origin : origin.substr(slash + 1);
  // `lib/gfx.vesk` gives `gfx`. The extension holds no separator, so the last component is sure to
  // end with it and the cut stays in range.
  last.remove_suffix(kExt.size());
  return std::string(last);
}

void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Answers from the most specific knowledge to the least: a near function name, then a list of what
// is defined, then advice on loading. For `gfx.drw`, with `draw` defined in `gfx.vesk`, the result
// suggests `vesk.gfx.draw`.
std::string hint_undefined_function(const ReportContext& context, const std::string& called) {
  std::optional<std::string> script;
  std::string function = called;
  // The split is at the last dot, so `a.b.f` means function `f` of script `a.b`.
  if (const auto dot = called.rfind('.'); dot != std::string::npos) {
    script = called.substr(0, dot);
    function = called.substr(dot + 1);
  }
  std::vector<std::string> script_names;
  std::vector<std::string> function_names;
  bool script_found = false;
  std::vector<ScriptLibraryInfo> library;
  // A library that cannot be read is treated like an empty one, so reporting goes on with the
  // general advice.
  if (context.script_library(library)) {
    for (const auto& entry : library) {
      const auto name = script_name_of(entry.origin);
      // Names of all scripts are gathered before the filter below, because they are listed when
      // the wanted script is not found. Functions come only from matching scripts if the call
      // named one.
      if (name) script_names.push_back(*name);
      if (script) {
        if (!name || *name != *script) continue;
        script_found = true;
      }
      function_names.insert(function_names.end(), entry.functions.begin(), entry.functions.end());
    }
  }
  // Several entries can share a script name or define the same function; this leaves one of each
  // and gives the lists a fixed order.
  sort_unique(script_names);
  sort_unique(function_names);
  const auto nearest = function_names.empty() ? std::nullopt : nearest_within_two(function_names, function);

  if (script && script_found) {
    if (nearest) return fmt::format("did you mean `vesk.{}{}`?", *script + ".", *nearest);
    if (!function_names.empty()) {
      return fmt::format("`{}.vesk` defines: {}", *script, join(function_names));
    }
    return fmt::format("`{}.vesk` defines no functions", *script);
  }
  if (script) {
    if (!script_names.empty()) {
      return fmt::format("scripts loaded above this line: {}", join(script_names));
    }
    return fmt::format(
        "no script named `{}` is loaded above this line. Functions in a `!vesk` block take no "
        "prefix",
        *script);
  }
  if (nearest) return fmt::format("did you mean `vesk.{}{}`?", "", *nearest);
  if (!function_names.empty()) return fmt::format("loaded scripts define: {}", join(function_names));
  return "no script is loaded above this line. Load one with `include \"file.vesk\"`, or define "
         "the function in a `!vesk` block";
}

std::string hint_private_symbol(const ReportContext& context, const std::string& name,
                                const std::string& library) {
  std::vector<std::string> published;
  if (auto listed = context.interface_names(library)) {
    const std::string prefix = library + ".";
    for (auto& n : *listed) {
      // Listed names may carry the library prefix or not; both are shown in the short form.
      published.push_back(std::string_view(n).starts_with(prefix) ? n.substr(prefix.size()) : n);
    }
  }
  // A library with no interface entry and one with an empty list read the same here.
  const std::string text = published.empty() ? fmt::format("`{}` publishes nothing", library)
                                             : fmt::format("`{}` publishes: {}", library, join(published));
  return fmt::format("{}. `@{}.{}` bypasses the interface", text, library, name);
}

}  // namespace

// Codes handled in the switch return from it, so a row for one of them in the fixed table would
// never be reached. The texts taken from the error depend on its kind: for 1101 the name is first
// and the library second.
std::optional<std::string> hint_for_error(const ReportContext& context, const AsmError& error) {
  const std::uint32_t code = asm_error_code(error);
  switch (code) {
    case 1003:
      return hint_undefined_symbol(context, error.text(0));
    case 1013:
      if (auto macro = context.macro_name()) {
        return fmt::format(
            "expanded from macro `{}`, so the label is defined on every expansion. Use a local "
            "label, `.name`",
            *macro);
      }
      return std::nullopt;
    case 1088:
      return hint_undefined_function(context, error.text(0));
    case 1101:
      return hint_private_symbol(context, error.text(0), error.text(1));
    case 1135:
      return fmt::format("this build writes: {}", join(context.output_format_names()));
    default:
      break;
  }
  for (const auto& h : kFixedHints) {
    if (h.code == code) return std::string(h.text);
  }
  return std::nullopt;
}

AsmDiagnostic report_message_at_position(const ReportContext& context, std::string message,
                                         Severity severity) {
  ReportPosition pos = context.report_position();
  AsmDiagnostic diag = diag_new(
      severity, 0, DiagLocation{std::move(pos.shown_file), pos.shown_line, pos.column}, std::move(message));
  // The source line must be in place before the caret is set, since the backticked name from the
  // message is looked up in it.
  diag.source_line = std::move(pos.line_text);
  diag_set_span_from_backticks_in_place(diag);
  // With a file override the diagnostic shows the renamed position, so the note adds the real one.
  // The column was copied, not moved, and is still good here.
  if (pos.has_override_file) {
    diag = diag_add_assembled_here_note(std::move(diag),
                                        DiagLocation{std::move(pos.real_file), pos.real_line, pos.column});
  }
  return diag;
}

AsmDiagnostic report_at_position(const ReportContext& context, AsmError error, Severity severity) {
  auto help = hint_for_error(context, error);
  AsmDiagnostic diag = report_message_at_position(context, asm_error_message(error), severity);
  // The shared path builds the diagnostic with code 0 and no help, so both are set afterwards.
  diag.code = asm_error_code(error);
  diag.help = std::move(help);
  return diag;
}

AsmDiagnostic report_error_at_position(const ReportContext& context, AsmError error) {
  return report_at_position(context, std::move(error), Severity::Error);
}

// For a diagnostic built elsewhere: the caller supplies the column, as the one in the current
// position belongs to the token being processed now.
void note_assembled_at_position(const ReportContext& context, AsmDiagnostic& diag, std::uint64_t column) {
  ReportPosition pos = context.report_position();
  if (!pos.has_override_file) return;
  diag = diag_add_assembled_here_note(std::move(diag),
                                      DiagLocation{std::move(pos.real_file), pos.real_line, column});
}

}  // namespace morvane
