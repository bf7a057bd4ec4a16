// Message templates: the brace fields of `!message` and `!static_assert` texts, replaced by
// built-in texts (file, device, format, date, time) or by the value of an expression, and
// the strftime-style formatting of the local clock. Operate on one Assembler on its thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "assembler/assembler.hpp"

namespace morvane {

// Expands every `{field}` of `text`; "{{" and "}}" stand for single braces. `template_name`
// is the directive that owns the text ("!message" or "!static_assert") and is named only
// in the error of an unterminated field. Errors are reported at the current position.
Result<std::string, AsmDiagnostic> expand_message_template(Assembler& assembler, std::string_view text,
                                                           std::string_view template_name);

// A local date and time in a strftime-style pattern ("%Y-%m-%d").
std::string datetime_format_to_string(const std::tm& when, std::string_view pattern);

// The name of an output kind as `{_format}` shows it: "binary", "intelhex", "object", ...
std::string_view output_kind_template_name(OutputKind kind);

}  // namespace morvane
