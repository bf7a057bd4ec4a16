// Evaluation of the recorded `!static_assert` conditions after placement.
#include "assembler/static_assertion.hpp"

#include <utility>

#include <fmt/core.h>

#include "assembler/assembler.hpp"
#include "assembler/message_template.hpp"
#include "assembler/operand_items.hpp"

namespace morvane {

namespace {

// Every diagnostic of a record stands at the record's statement, not where the pass
// driver happens to be.
AsmDiagnostic at_record(const StaticAssertion& record, AsmDiagnostic diag) {
  diag.file = record.file;
  diag.line = record.line;
  diag.column = record.column;
  diag.source_line = record.line_text;
  diag.notes.clear();
  return diag;
}

AsmDiagnostic record_error(const Assembler& assembler, const StaticAssertion& record, AsmError error) {
  return at_record(record, asm_error_at(assembler, std::move(error)));
}

// The first top-level name of the condition that is declared EXTERN; names inside the
// parentheses of a pseudo-call are not looked at.
std::optional<std::string> extern_name(const Assembler& assembler, const StaticAssertion& record) {
  for (const Token& token : record.tokens) {
    if (token.kind != TokenKind::Identifier && token.kind != TokenKind::GlobalRef) continue;
    if (ctx_is_extern(assembler.ctx, token.text))
      return token.kind == TokenKind::GlobalRef ? "@" + token.text : token.text;
  }
  return std::nullopt;
}

// While a record is evaluated the session stands at the record's statement, so that the
// `{_file}` of its message and every diagnostic name that statement.
class RecordPosition {
 public:
  RecordPosition(SessionState& session, const StaticAssertion& record)
      : session_(session), line_text_(session.line_text), column_(session.column) {
    session.file_names.push_back(record.file);
    session.line_numbers.push_back(record.line);
    session.line_overrides.push_back(LineOverride{});
    session.line_text = record.line_text;
    session.column = static_cast<std::int64_t>(record.column);
  }
  ~RecordPosition() {
    session_.file_names.pop_back();
    session_.line_numbers.pop_back();
    session_.line_overrides.pop_back();
    session_.line_text = std::move(line_text_);
    session_.column = column_;
  }
  RecordPosition(const RecordPosition&) = delete;
  RecordPosition& operator=(const RecordPosition&) = delete;

 private:
  SessionState& session_;
  std::string line_text_;
  std::int64_t column_;
};

void evaluate_one(Assembler& assembler, const StaticAssertion& record) {
  SessionState& session = assembler.ctx.session;
  const RecordPosition here(session, record);
  ctx_set_scope(assembler.ctx, record.scopes);
  const std::int64_t address = static_assertion_address(assembler, record);
  session.statement_location = address;
  session.location = address;

  if (auto name = extern_name(assembler, record)) {
    assembler.errors.push_back(record_error(assembler, record, AsmError::make(AsmErrorKind::StaticAssertExtern, *name)));
    return;
  }
  auto value = expr_parse_eval(assembler, record.tokens);
  if (!value) {
    assembler.errors.push_back(record_error(assembler, record, std::move(value).error()));
    return;
  }
  if (*value != 0) return;

  std::string text = fmt::format("`{}`", record.expression_text);
  if (record.message) {
    auto expanded = expand_message_template(assembler, *record.message, "!static_assert");
    if (!expanded) {
      assembler.errors.push_back(at_record(record, std::move(expanded).error()));
      return;
    }
    text = fmt::format("{}, {}", text, *expanded);
  }
  assembler.errors.push_back(record_error(assembler, record, AsmError::make(AsmErrorKind::StaticAssertFailed, text)));
}

}  // namespace

bool deferred_key_eq(const DeferredKey& key, const ChunkSourceStore& store, const CodeChunk& chunk) {
  const ChunkSetting& setting = store.setting_of(chunk);
  return setting.section == key.section && setting.virtual_block == key.virtual_block && chunk.in_module == key.in_module;
}

std::int64_t static_assertion_address(const Assembler& assembler, const StaticAssertion& record) {
  // The first chunk after the statement may stand behind an ORG or BANK that followed it,
  // so the code before the statement is the better guide when there is some.
  if (record.previous_chunk) {
    for (const CodeChunk& chunk : assembler.chunks) {
      if (chunk.index != *record.previous_chunk) continue;
      const auto placed_end = static_cast<std::int64_t>(chunk.pc + data_items_size(chunk.items));
      return record.location + (placed_end - record.previous_end);
    }
  }
  // Placement may have reordered the chunks, so the indexes are compared, not the order.
  const CodeChunk* at_or_after = nullptr;
  const CodeChunk* before = nullptr;
  for (const CodeChunk& chunk : assembler.chunks) {
    if (!deferred_key_eq(record.key, assembler.chunk_sources, chunk)) continue;
    if (chunk.index >= record.chunk_index) {
      if (at_or_after == nullptr || chunk.index < at_or_after->index) at_or_after = &chunk;
    } else if (before == nullptr || chunk.index > before->index) {
      before = &chunk;
    }
  }
  if (at_or_after != nullptr) return static_cast<std::int64_t>(at_or_after->pc);
  if (before != nullptr) return static_cast<std::int64_t>(before->pc + data_items_size(before->items));
  return record.location;
}

void evaluate_static_assertions(Assembler& assembler) {
  std::vector<StaticAssertion> records = std::exchange(assembler.static_asserts, {});
  if (records.empty()) return;
  SessionState& session = assembler.ctx.session;
  const ScopeNames saved_scope = session.scope;
  const std::int64_t saved_statement = session.statement_location;
  const std::int64_t saved_location = session.location;
  for (const StaticAssertion& record : records) evaluate_one(assembler, record);
  ctx_set_scope(assembler.ctx, saved_scope);
  session.statement_location = saved_statement;
  session.location = saved_location;
}

}  // namespace morvane
