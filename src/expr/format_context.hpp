// FormatContext: the symbol and placement questions that output writers ask of an
// assembly or a settled link. Implementations answer from their own tables; the
// queries are read-only, so a context may be read from several threads when its
// implementation does not change underneath them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expr/expr_value.hpp"

namespace morvane {

// A file and a line: where a name was defined or referenced.
struct SourceSite {
  std::string file;
  std::int64_t line = 0;
  friend bool operator==(const SourceSite&, const SourceSite&) = default;
};

// What the bank map knows of a label's page.
enum class BankKind : std::uint16_t {
  Page,     // `number` is an 8 KB page
  Runtime,  // page allocated at run time, no number
  Absent,   // nothing recorded for the name
};

// The page a label lies in, as the bank map records it.
struct BankEntry {
  BankKind kind = BankKind::Absent;
  std::uint16_t number = 0;
  friend bool operator==(const BankEntry&, const BankEntry&) = default;
};

// How a defined name was written.
struct ScopeRecord {
  std::string module_path;
  // A global label or a constant: the name as written. A local label: the enclosing global label.
  std::string global_name;
  std::string local_name;  // a local label's name without its leading point; empty for the others
  friend bool operator==(const ScopeRecord&, const ScopeRecord&) = default;
};

// A constant kept relative to one symbol: symbol + offset. In an object, a constant made from
// the location counter (`$`, `$ + 2`) is kept as a location too: `at_location` is set, `symbol`
// is empty, `offset` is the address, and `section` the section the statement was in (none
// before the first SECTION).
struct SymbolicValue {
  std::string symbol;
  std::int64_t offset = 0;
  bool at_location = false;
  std::optional<std::uint16_t> section;
  friend bool operator==(const SymbolicValue&, const SymbolicValue&) = default;
};

// The operations keep this order; EvalContext continues the numbering after them.
// "qualified" names are qualified in the current scope by the implementation before
// the lookup; the other names are looked up exactly as given.
class FormatContext {
 public:
  virtual ~FormatContext() = default;

  // 0: where the (qualified) name was defined.
  virtual std::optional<SourceSite> definition_site(std::string_view name) const = 0;
  // 1: the line the label was made on, 0 when unknown.
  virtual std::uint64_t label_line(std::string_view name) const = 0;
  // 2: whether anything referred to the name; false when it is not defined.
  virtual bool used_flag(std::string_view name) const = 0;
  // 3: the name is exported through GLOBAL.
  virtual bool is_global(std::string_view name) const = 0;
  // 4: the bank-map entry of the label; kind kAbsent when there is none.
  virtual BankEntry bank_entry(std::string_view name) const = 0;
  // 5: how the name was written when it was defined.
  virtual std::optional<ScopeRecord> scope_record(std::string_view name) const = 0;
  // 6: every label with its value, in no particular order.
  virtual std::vector<std::pair<std::string, std::int64_t>> iter_labels() const = 0;
  // 7: every constant with its value, in no particular order.
  virtual std::vector<std::pair<std::string, ExprValue>> iter_constants() const = 0;
  // 8: every EXTERN name, in no particular order.
  virtual std::vector<std::string> iter_externs() const = 0;
  // 9: the index of the section the (qualified) label was placed in.
  virtual std::optional<std::uint16_t> section_of(std::string_view name) const = 0;
  // 10: the name was given to KEEP.
  virtual bool is_keep_name(std::string_view name) const = 0;
  // 11: the value of the label of exactly this name.
  virtual std::optional<std::int64_t> label_value_exact(std::string_view name) const = 0;
  // 12: the (qualified) constant is kept relative to a symbol.
  virtual std::optional<SymbolicValue> extra_record(std::string_view name) const = 0;
};

}  // namespace morvane
