// A small EvalContext over plain tables, for the expression tests. Names are looked
// up exactly as given (no scopes), and every note is recorded so tests can check
// which names an evaluation touched.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expr/eval_context.hpp"

namespace morvane::testing {

class TableContext : public EvalContext {
 public:
  std::map<std::string, std::int64_t, std::less<>> labels;
  std::map<std::string, ExprValue, std::less<>> constants;
  std::map<std::string, std::int64_t, std::less<>> builtins;  // answered by label/symbol lookups
  std::set<std::string, std::less<>> externs;
  std::map<std::string, std::int64_t, std::less<>> struct_sizes;
  std::map<std::string, std::int64_t, std::less<>> global_struct_sizes;
  std::map<std::pair<int, std::string>, std::int64_t> suffixes;  // (suffix code, name)
  std::map<std::string, LibraryPrivacy, std::less<>> private_names;
  std::map<std::string, ExprValue, std::less<>> script_functions;
  std::int64_t address = 0;

  // (name, global) in the order the evaluator noted them.
  std::vector<std::pair<std::string, bool>> notes;
  // (function, argument display texts) of every script call made.
  std::vector<std::pair<std::string, std::vector<std::string>>> script_calls;

  // FormatContext: not exercised by the evaluator; plain answers.
  std::optional<SourceSite> definition_site(std::string_view) const override { return {}; }
  std::uint64_t label_line(std::string_view) const override { return 0; }
  bool used_flag(std::string_view) const override { return false; }
  bool is_global(std::string_view) const override { return false; }
  BankEntry bank_entry(std::string_view) const override { return {}; }
  std::optional<ScopeRecord> scope_record(std::string_view) const override { return {}; }
  std::vector<std::pair<std::string, std::int64_t>> iter_labels() const override {
    return {labels.begin(), labels.end()};
  }
  std::vector<std::pair<std::string, ExprValue>> iter_constants() const override {
    return {constants.begin(), constants.end()};
  }
  std::vector<std::string> iter_externs() const override { return {externs.begin(), externs.end()}; }
  std::optional<std::uint16_t> section_of(std::string_view) const override { return {}; }
  bool is_keep_name(std::string_view) const override { return false; }
  std::optional<std::int64_t> label_value_exact(std::string_view name) const override {
    return find(labels, name);
  }
  std::optional<SymbolicValue> extra_record(std::string_view) const override { return {}; }

  // EvalContext.
  std::vector<SourceSite> reference_list(std::string_view) const override { return {}; }
  std::int64_t statement_address() const override { return address; }
  std::optional<std::int64_t> constant_value(std::string_view name) const override {
    auto it = constants.find(name);
    if (it == constants.end() || !it->second.is_number()) return {};
    return it->second.number();
  }
  std::optional<std::string> constant_string(std::string_view name) const override {
    auto it = constants.find(name);
    if (it == constants.end() || !it->second.is_string()) return {};
    return it->second.string();
  }
  std::optional<std::int64_t> label_value(std::string_view name) const override {
    if (auto b = find(builtins, name)) return b;
    return find(labels, name);
  }
  std::string qualify_name(std::string_view name) const override { return std::string(name); }
  std::optional<std::int64_t> symbol_value(std::string_view name) const override {
    if (auto b = find(builtins, name)) return b;
    if (auto c = constant_value(name)) return c;
    return find(labels, name);
  }
  BankEntry page_entry(std::string_view) const override { return {}; }
  std::optional<std::int64_t> suffix_value(PseudoSuffix kind, std::string_view name, bool) const override {
    auto it = suffixes.find({static_cast<int>(kind), std::string(name)});
    if (it == suffixes.end()) return {};
    return it->second;
  }
  std::optional<std::int64_t> size_of(std::string_view name) const override {
    return find(struct_sizes, name);
  }
  std::optional<std::int64_t> size_of_global(std::string_view name) const override {
    return find(global_struct_sizes, name);
  }
  std::string current_module_path() const override { return {}; }
  bool case_insensitive() const override { return false; }
  bool is_extern(std::string_view name) const override { return externs.count(name) != 0; }
  std::optional<LibraryPrivacy> library_privacy(std::string_view name) const override {
    auto it = private_names.find(name);
    if (it == private_names.end()) return {};
    return it->second;
  }
  void note_reference(std::string_view name) override { notes.emplace_back(name, false); }
  void note_global_reference(std::string_view name) override { notes.emplace_back(name, true); }
  Result<ExprValue, AsmError> call_script_function(std::string_view function,
                                                   std::span<const Token> args) override;

 private:
  template <class Map>
  static std::optional<std::int64_t> find(const Map& map, std::string_view name) {
    auto it = map.find(name);
    if (it == map.end()) return {};
    return it->second;
  }
};

}  // namespace morvane::testing
