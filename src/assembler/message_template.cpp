// Expansion of message templates: brace fields replaced by built-in texts or by the
// decimal value of an expression read like a statement operand.
#include "assembler/message_template.hpp"

#include <utility>
#include <vector>

#include <fmt/core.h>

#include "assembler/operand_items.hpp"
#include "assembler/statement_cursor.hpp"
#include "lex/token_reader.hpp"
#include "support/utf8.hpp"
#include "support/text_util.hpp"

namespace morvane {

namespace {

std::string local_now(std::string_view pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return datetime_format_to_string(local, pattern);
}

// A diagnostic made elsewhere (the token reader's) moved to the statement's current position.
AsmDiagnostic at_current_position(const Assembler& assembler, const AsmDiagnostic& made) {
  AsmDiagnostic here = asm_error_at(assembler, AsmError(AsmErrorKind::InvalidExpression));
  here.message = made.message;
  here.code = made.code;
  here.help = made.help;
  return here;
}

// The statement being processed is set aside while a field is read as an operand of its own.
class StatementSwap {
 public:
  explicit StatementSwap(Assembler& assembler) : assembler_(assembler), aside_(stmt_set_aside(assembler)) {}
  ~StatementSwap() { stmt_resume(assembler_, std::move(aside_)); }
  StatementSwap(const StatementSwap&) = delete;
  StatementSwap& operator=(const StatementSwap&) = delete;

 private:
  Assembler& assembler_;
  StatementCursor aside_;
};

Result<std::string, AsmDiagnostic> expression_field(Assembler& assembler, const std::string& field) {
  TokenReader reader(field);
  reader.set_separators(",");
  reader.set_operator_chars("()*/+-<>=^&|");
  auto line = reader.read();
  if (!line) return Err{at_current_position(assembler, line.error())};
  std::vector<Token> tokens;
  for (const LexToken& entry : *line)
    if (entry.token.kind != TokenKind::Eol && entry.token.kind != TokenKind::Eof) tokens.push_back(entry.token);

  const StatementSwap swap(assembler);
  stmt_begin_tokens(assembler, tokens);
  // Only the operand's own tokens decide whether it is a parenthesised whole.
  std::vector<Token> source_order = stmt_rest_tokens(assembler);
  const TakenOperand operand = take_operand_from(assembler, source_order);
  if (operand.tokens.empty() || whole_parenthesised(operand.tokens)) return std::string();
  auto value = stmt_eval_operand(assembler);
  if (!value) return Err{std::move(value).error()};
  if (!*value) return std::string();
  return fmt::format("{}", **value);
}

}  // namespace

std::string_view output_kind_template_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::Bin: return "binary";
    case OutputKind::Hex: return "intelhex";
    case OutputKind::Obj: return "object";
    case OutputKind::Sna: return "sna";
    case OutputKind::Nex: return "nex";
    case OutputKind::Tlx: return "tlx";
  }
  return "binary";
}

std::string datetime_format_to_string(const std::tm& when, std::string_view pattern) {
  if (pattern.empty()) return {};
  const std::string format(pattern);
  // strftime gives 0 both for a buffer too small and for an empty result; a pattern that
  // still yields nothing in a generous buffer simply formats to nothing.
  for (std::size_t size = 64; size <= 65536; size *= 4) {
    std::vector<char> buffer(size);
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), format.c_str(), &when);
    if (length != 0) return std::string(buffer.data(), length);
  }
  return {};
}

Result<std::string, AsmDiagnostic> expand_message_template(Assembler& assembler, std::string_view text,
                                                           std::string_view template_name) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
      out += '}';
      i += 2;
      continue;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }

    // A field: runs to the `}` that closes it, nested braces kept in its text.
    std::size_t depth = 1;
    std::size_t j = i + 1;
    std::string field;
    for (; j < text.size(); ++j) {
      if (text[j] == '{') {
        ++depth;
      } else if (text[j] == '}') {
        if (depth == 1) break;
        --depth;
      }
      field += text[j];
    }
    if (j >= text.size())
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::SyntaxError,
                                                        fmt::format("unterminated `{{` in `{}` template", template_name)))};
    i = j + 1;

    const std::string key = utf8_to_lower(trim_blanks(field));
    if (key == "_file") {
      out += ctx_current_file_name(assembler.ctx.session);
    } else if (key == "_device") {
      out += assembler.settings.device.name();
    } else if (key == "_target") {
      asm_warn_plain(assembler, AsmError::make(AsmErrorKind::Deprecated, "{_target}", "{_device}"));
      out += assembler.settings.device.name();
    } else if (key == "_format") {
      out += output_kind_template_name(assembler.settings.output_kind);
    } else if (key == "_date") {
      out += local_now("%Y-%m-%d");
    } else if (key == "_time") {
      out += local_now("%H:%M:%S");
    } else {
      auto value = expression_field(assembler, field);
      if (!value) return Err{std::move(value).error()};
      out += *value;
    }
  }
  return out;
}

}  // namespace morvane
