// Throughput of the symbol tables as an assembly of 5,000 labels uses them: each label
// goes into the label map and its per-name tables, then 10,000 operands name labels
// (each noted as a use and looked up), and the uses are committed. The context is made
// and dropped inside the loop, so the tables' growth and their freeing count too.
// A second benchmark evaluates kept one-name operands the way the emit pass does, through
// a tree and through the token entry point.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "context/assembler_context.hpp"
#include "expr/evaluate_expression.hpp"
#include "expr/parse_expression.hpp"

namespace morvane {
namespace {

constexpr int kLabels = 5000;
constexpr int kReferences = 10000;

std::vector<std::string> label_names() {
  std::vector<std::string> names;
  names.reserve(kLabels);
  for (int i = 0; i < kLabels; ++i) names.push_back("l1_" + std::to_string(i));
  return names;
}

// What define_label records for a label outside any module.
void define(AssemblerContext& ctx, const std::string& name, std::int64_t location) {
  SymbolTables& t = ctx.symbols;
  const std::uint32_t id = t.names.intern(name, text_hash(name));
  t.labels().try_emplace_id(id, location);
  t.label_lines().assign_id(id, static_cast<std::uint64_t>(location));
  t.banks().assign_id(id, BankEntry{BankKind::Page, 0});
  t.scope_records().set_id(id, {}, name, {});
  t.extents().assign_id(id, LabelExtent{location, location});
  t.definition_sites().assign_id(id, DefinitionSite{"/work/source/mix.asm", location, 0});
  ctx.session.scope.current_label = name;
}

void BM_DefineAndResolveLabels(benchmark::State& state) {
  const std::vector<std::string> names = label_names();
  for (auto _ : state) {
    AssemblerContext ctx = ctx_constructor();
    ctx.session.file_names.push_back("/work/source/mix.asm");
    ctx.session.line_numbers.push_back(1);
    for (int i = 0; i < kLabels; ++i) define(ctx, names[static_cast<std::size_t>(i)], i * 4);
    std::int64_t sum = 0;
    for (int r = 0; r < kReferences; ++r) {
      ctx.session.line_numbers.back() = r;
      auto value = ctx_symbol_operand(ctx, names[static_cast<std::size_t>((r * 7919) % kLabels)]);
      if (!value) state.SkipWithError("a defined label did not resolve");
      sum += value->number();
    }
    ctx_commit_symbol_uses(ctx);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (kLabels + kReferences));
}
BENCHMARK(BM_DefineAndResolveLabels)->Unit(benchmark::kMillisecond);

// Argument 0: parse_expression then evaluate_number_expression; 1: evaluate_number_tokens.
void BM_EvaluateOneNameOperands(benchmark::State& state) {
  const std::vector<std::string> names = label_names();
  AssemblerContext ctx = ctx_constructor();
  ctx.session.file_names.push_back("/work/source/mix.asm");
  ctx.session.line_numbers.push_back(1);
  for (int i = 0; i < kLabels; ++i) define(ctx, names[static_cast<std::size_t>(i)], i * 4);
  std::vector<std::vector<Token>> operands;
  operands.reserve(kReferences);
  for (int r = 0; r < kReferences; ++r)
    operands.push_back({Token::identifier(names[static_cast<std::size_t>((r * 7919) % kLabels)])});
  const bool by_tokens = state.range(0) == 1;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (int r = 0; r < kReferences; ++r) {
      ctx.session.line_numbers.back() = r;
      const std::vector<Token>& tokens = operands[static_cast<std::size_t>(r)];
      Result<std::int64_t, AsmError> value = by_tokens ? evaluate_number_tokens(tokens, ctx) : [&] {
        auto tree = parse_expression(std::span<const Token>(tokens));
        return evaluate_number_expression(tree.value(), ctx);
      }();
      if (!value) state.SkipWithError("a defined label did not resolve");
      sum += *value;
    }
    // Dropped, not committed: the reference log would only grow from one round to the next.
    ctx_truncate_symbol_uses(ctx, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kReferences);
}
BENCHMARK(BM_EvaluateOneNameOperands)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
