#include "formats/object_writer.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <numeric>

#include <fmt/core.h>

#include "context/assembler_context.hpp"
#include "context/device.hpp"
#include "diag/console.hpp"
#include "support/speed_switch.hpp"

namespace morvane {

namespace {

std::uint32_t clamp_u32(std::int64_t value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::uint16_t clamp_u16(std::uint64_t value) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 0xFFFF));
}

// Where a section's bytes lie in the code stream, the reserved runs inside them, and the
// address its code starts at: offsets in the section count from there.
struct SectionSpan {
  std::uint64_t begin = 0;  // stream positions [begin, end)
  std::uint64_t end = 0;
  std::vector<ReservedRun> runs;  // ascending content offsets
  std::int64_t start = 0;         // 0, or the ORG of code before the first SECTION
};

std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// The section's content: its stream bytes with each reserved run filled with zeros.
ByteVector section_content(std::span<const std::uint8_t> stream, const SectionSpan& span) {
  const std::uint64_t length = span.end - span.begin;
  ByteVector out;
  std::uint64_t copied = 0;
  const auto copy_to = [&](std::uint64_t upto) {
    upto = std::min(upto, length);
    if (upto <= copied) return;
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(span.begin + copied),
               stream.begin() + static_cast<std::ptrdiff_t>(span.begin + upto));
    copied = upto;
  };
  for (const ReservedRun& run : span.runs) {
    copy_to(run.offset);
    out.insert(out.end(), static_cast<std::size_t>(run.length), 0);
  }
  copy_to(length);
  return out;
}

// The offset inside its section's content of a stream position of that section: the stream
// bytes before it plus the reserved runs that come before them.
std::uint64_t content_offset(const SectionSpan& span, std::uint64_t position) {
  const std::uint64_t stream_offset = position - span.begin;
  std::uint64_t offset = stream_offset;
  for (const ReservedRun& run : span.runs)
    if (run.offset <= stream_offset) offset += run.length;
  return offset;
}

RelocKind suffix_reloc_kind(PseudoSuffix suffix) {
  switch (suffix) {
    case PseudoSuffix::Page:
      return RelocKind::Page8;
    case PseudoSuffix::Bank:
      return RelocKind::Bank8;
    case PseudoSuffix::Slot:
      return RelocKind::Slot8;
    case PseudoSuffix::Window:
      return RelocKind::Window16;
    case PseudoSuffix::Run:
      return RelocKind::Run16;
    case PseudoSuffix::Load:
      return RelocKind::Load16;
    case PseudoSuffix::Size:
      return RelocKind::RegionSize16;
  }
  return RelocKind::Page8;
}

// Width kinds of a difference: 0 word, 1 byte, 2 index displacement, 3 low byte, 4 high byte.
RelocKind difference_reloc_kind(std::uint8_t width_kind) {
  switch (width_kind) {
    case 1:
      return RelocKind::Abs8;
    case 2:
      return RelocKind::Disp8;
    case 3:
      return RelocKind::Lo8;
    case 4:
      return RelocKind::Hi8;
    default:
      return RelocKind::Abs16;
  }
}

std::int32_t addend32(std::int64_t addend) { return static_cast<std::int32_t>(addend); }

constexpr const char* kNameKeysVariable = "MORVANE_NAME_SORT_KEYS";

// Names are sorted by their first eight bytes read as one number first, which orders them as
// their bytes do and settles most comparisons without reading the texts; only names alike in
// those bytes are compared in full. MORVANE_NAME_SORT_KEYS=off compares every pair in full.
bool name_keys_wanted() {
  static const bool wanted = speed_switch_on(kNameKeysVariable);
  return wanted;
}

// The first eight bytes of a name, the first the most significant, zeros past its end: no
// name holds a zero byte, so a shorter name that begins another orders first, as it should.
std::uint64_t name_key(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i)
    key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
}

// The positions 0..count-1 in ascending byte order of the names `name_at` gives for them;
// sorting positions rather than the entries moves no name. The names of one list differ.
template <class NameAt>
std::vector<std::uint32_t> name_order(std::size_t count, NameAt name_at) {
  std::vector<std::uint32_t> order(count);
  if (!name_keys_wanted()) {
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return name_at(a) < name_at(b); });
    return order;
  }
  struct Keyed {
    std::uint64_t key;
    std::uint32_t position;
  };
  std::vector<Keyed> keyed(count);
  for (std::uint32_t at = 0; at < count; ++at) keyed[at] = {name_key(name_at(at)), at};
  const auto by_name = [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return name_at(a.position) < name_at(b.position);
  };
  // Names often come in their order already (EXTERN lists written sorted): checked first.
  if (!std::is_sorted(keyed.begin(), keyed.end(), by_name)) std::sort(keyed.begin(), keyed.end(), by_name);
  for (std::size_t i = 0; i < count; ++i) order[i] = keyed[i].position;
  return order;
}

constexpr const char* kDirectSitesVariable = "MORVANE_OBJECT_DIRECT_SITES";

// A label's definition site and section are read from the assembly's own columns by the
// label's number in its name index, instead of being asked for by name (which qualifies the
// name in the scope the assembly ended in and hashes it once for each question).
// MORVANE_OBJECT_DIRECT_SITES=off asks by name.
bool direct_sites_wanted() {
  static const bool wanted = speed_switch_on(kDirectSitesVariable);
  return wanted;
}

constexpr const char* kByNumberVariable = "MORVANE_OBJECT_BY_NUMBER";

// The object's symbols are built from the assembly's own columns by number: its labels,
// constants and EXTERN names are walked in place rather than copied out, a name's scope
// record and GLOBAL flag are read by its number, and the symbol a relocation stands for is
// found through the name's number rather than by searching a sorted list of names. Only where
// the label sites are read by number (see direct_sites_wanted). MORVANE_OBJECT_BY_NUMBER=off
// asks by name.
bool by_number_wanted() {
  static const bool wanted = speed_switch_on(kByNumberVariable);
  return wanted;
}

template <class Entry>
std::vector<std::uint32_t> name_order(const std::vector<Entry>& entries) {
  return name_order(entries.size(), [&](std::uint32_t at) -> std::string_view { return entries[at].name; });
}

class ObjectBuilder {
 public:
  explicit ObjectBuilder(const FormatInput& input) : input_(input) {
    if (input.memory != nullptr) stream_ = input.memory->code;
  }

  ObjectModel build() {
    add_sections();
    add_symbols();
    add_relocations();
    add_tests();
    add_lines();
    add_annotations();
    add_page_space();
    object_.source.main_file = intern(input_.source_path);
    object_.source.producer = intern(kObjectProducer);
    add_screen_and_options();
    return std::move(object_);
  }

 private:
  // The empty text is id 0 without a call: most names have no module or local part.
  std::uint32_t intern(std::string_view text) { return text.empty() ? 0 : string_table_intern(object_.strings, text); }
  // The definition files of a run of names are mostly one file: its id is kept for the next.
  std::uint32_t intern_file(std::string_view file) {
    if (last_file_id_ == 0 || file != last_file_) {
      last_file_ = file;
      last_file_id_ = intern(file);
    }
    return last_file_id_;
  }
  // The line records and definition sites of a file share one text of its name: the same
  // text is known by its place.
  std::uint32_t intern_shared_file(const SharedText& file) {
    const std::string* text = &file.str();
    if (text != last_shared_file_) {
      last_shared_file_ = text;
      last_shared_file_id_ = intern_file(std::string_view(*text));
    }
    return last_shared_file_id_;
  }
  std::uint16_t section_count() const {
    return static_cast<std::uint16_t>(std::min<std::size_t>(spans_.size(), 0xFFFF));
  }
  // The address a section's offsets count from; 0 for an index the object does not have.
  std::int64_t start_of(std::uint16_t section) const {
    return section < spans_.size() ? spans_[section].start : 0;
  }

  void add_sections() {
    const std::uint64_t length = stream_.size();
    const std::vector<SectionRecord>* records = input_.sections;
    if (records == nullptr || records->empty()) {
      ObjectSection text;
      text.header.name = intern(".text");
      text.header.size = clamp_u32(static_cast<std::int64_t>(length));
      text.header.flags = section_flag::kCode;
      spans_.push_back(SectionSpan{0, length, {}, 0});
      text.content.assign(stream_.begin(), stream_.end());
      object_.sections.push_back(std::move(text));
      return;
    }
    for (const SectionRecord& record : *records) {
      ObjectSection section;
      section.header.name = intern(record.name);
      if (!record.region.empty()) section.header.region = intern(record.region);
      section.header.size = clamp_u32(record.end_address - record.start_address);
      section.header.flags = record.flags;
      section.header.align_log2 = record.align_exponent;
      section.header.placement = record.placement;
      section.header.page = record.page;
      section.header.address = record.address;
      section.header.window_slot = record.window;
      const std::uint64_t begin = std::min<std::uint64_t>(clamp_u32(record.start_emit), length);
      const std::uint64_t end = std::clamp<std::uint64_t>(clamp_u32(record.end_emit), begin, length);
      SectionSpan span{begin, end, record.reserved_runs, record.start_address};
      section.content = section_content(stream_, span);
      spans_.push_back(std::move(span));
      object_.sections.push_back(std::move(section));
    }
  }

  // Definition file and line of a name: where the symbol tables say it was defined, else
  // the main source at line 0.
  std::pair<std::string, std::uint32_t> definition_of(const std::string& name) const {
    if (auto site = input_.symbols->definition_site(name)) return {site->file, clamp_u32(site->line)};
    return {input_.source_path, 0};
  }

  // The assembly whose tables a label's site and section are read from by the label's
  // number: only where asking by name would find the same entries, that is when the
  // assembly ended outside every module and its names are not folded (a name that starts
  // with a point is still asked for by name, since asking qualifies it).
  const AssemblerContext* direct_assembly() const {
    if (!direct_sites_wanted()) return nullptr;
    const auto* assembly = dynamic_cast<const AssemblerContext*>(input_.symbols);
    if (assembly == nullptr || !assembly->session.scope.module_path.empty() || assembly->symbols.case_insensitive)
      return nullptr;
    return assembly;
  }

  // A label's definition file, line and section, as definition_of and section_of give them;
  // `id` is the label's number when the builder has it.
  void place_label(SymbolEntry& symbol, std::string_view name, std::uint32_t id, const AssemblerContext* assembly) {
    if (assembly != nullptr && !name.empty() && name.front() != '.') {
      const NameTables& tables = assembly->symbols;
      if (id == NameIndex::kNone) id = tables.names.find(name, text_hash(name));
      const auto site = tables.definition_sites().find_id(id);
      if (site != tables.definition_sites().end()) {
        symbol.file = intern_shared_file(site->second.file);
        symbol.line = clamp_u32(site->second.line);
      } else {
        symbol.file = intern_file(input_.source_path);
        symbol.line = 0;
      }
      const auto section = tables.sections().find_id(id);
      symbol.section = section != tables.sections().end() ? section->second : std::uint16_t{0};
      ++direct_labels_;
      return;
    }
    const auto [file, line] = definition_of(std::string(name));
    symbol.file = intern_file(file);
    symbol.line = line;
    symbol.section = input_.symbols->section_of(name).value_or(0);
  }

  // A symbol with its name, binding, name parts and flags filled as every defined name has them;
  // `id` is the name's number when the builder reads the assembly by number.
  SymbolEntry defined_symbol(std::string_view name, std::uint32_t id) {
    SymbolEntry symbol;
    symbol.name = intern(name);
    if (numbered_ != nullptr && id != NameIndex::kNone) {
      const SymbolTables& tables = numbered_->symbols;
      if (auto parts = tables.scope_records().find_id(id)) {
        const std::uint32_t module = intern(parts->module_path);
        const std::uint32_t global = parts->global_name == name ? symbol.name : intern(parts->global_name);
        symbol.name_parts = {module, global, intern(parts->local_name)};
      }
      symbol.binding = id < global_ids_.size() && global_ids_[id] ? SymbolBinding::Global : SymbolBinding::Local;
      if (!tables.keep.empty() && tables.keep.find(name) != tables.keep.end()) symbol.flags |= symbol_flag::kKept;
      return symbol;
    }
    const FormatContext& symbols = *input_.symbols;
    if (auto parts = symbols.scope_record(name)) {
      // A global label or constant outside modules is its own global name: interned once.
      const std::uint32_t module = intern(parts->module_path);
      const std::uint32_t global = parts->global_name == name ? symbol.name : intern(parts->global_name);
      symbol.name_parts = {module, global, intern(parts->local_name)};
    }
    symbol.binding = symbols.is_global(name) ? SymbolBinding::Global : SymbolBinding::Local;
    if (symbols.is_keep_name(name)) symbol.flags |= symbol_flag::kKept;
    return symbol;
  }

  // Where a symbol's name is in the builder's sorted lists of names.
  enum class NameList : std::uint8_t { None, Labels, Constants, Externs };
  struct Origin {
    NameList list = NameList::None;
    std::uint32_t position = 0;
  };

  void add_symbol(SymbolEntry symbol, Origin origin) {
    object_.symbols.push_back(symbol);
    origins_.push_back(origin);
  }

  // The labels, constants and EXTERN names the object's symbols are made of: views into the
  // assembly's own columns with each name's number when the builder reads by number, else
  // copies the format context gives.
  void gather_names() {
    if (numbered_ != nullptr) {
      const SymbolTables& tables = numbered_->symbols;
      const auto labels = tables.labels();
      labels_.reserve(labels.size());
      for (auto it = labels.begin(); it != labels.end(); ++it) labels_.push_back({it->first, it->second, it.id()});
      const auto constants = tables.constants();
      constants_.reserve(constants.size());
      for (auto it = constants.begin(); it != constants.end(); ++it)
        constants_.push_back({it->first, &it->second, it.id()});
      externs_.reserve(tables.externs.size());
      extern_ids_.reserve(tables.externs.size());
      for (std::uint32_t id = 0; id < tables.externs.size(); ++id) {
        externs_.push_back(tables.externs.text(id));
        extern_ids_.push_back(id);
      }
      // The GLOBAL flag of every name the checked GLOBAL list holds, by number.
      global_ids_.assign(tables.names.size(), false);
      for (const std::string& name : tables.global_list) {
        const std::uint32_t id = tables.names.find(name, text_hash(name));
        if (id != NameIndex::kNone) global_ids_[id] = true;
      }
      return;
    }
    const FormatContext& symbols = *input_.symbols;
    owned_labels_ = symbols.iter_labels();
    owned_constants_ = symbols.iter_constants();
    owned_externs_ = symbols.iter_externs();
    labels_.reserve(owned_labels_.size());
    for (const auto& [name, value] : owned_labels_) labels_.push_back({name, value, NameIndex::kNone});
    constants_.reserve(owned_constants_.size());
    for (const auto& [name, value] : owned_constants_) constants_.push_back({name, &value, NameIndex::kNone});
    externs_.assign(owned_externs_.begin(), owned_externs_.end());
  }

  void add_symbols() {
    for (std::uint16_t i = 0; i < section_count(); ++i) {
      SymbolEntry symbol;
      symbol.section = i;
      symbol.kind = SymbolKind::Section;
      add_symbol(symbol, Origin{});
    }
    if (input_.symbols != nullptr) {
      const FormatContext& symbols = *input_.symbols;
      const AssemblerContext* assembly = direct_assembly();
      if (assembly != nullptr && by_number_wanted()) numbered_ = assembly;
      gather_names();
      const auto& labels = labels_;
      const auto& constants = constants_;
      auto& externs = externs_;
      object_.symbols.reserve(object_.symbols.size() + labels.size() + constants.size() + externs.size());
      // Each name is about one text of the table, its scope parts rarely another.
      std::size_t name_bytes = 0;
      for (const LabelRow& row : labels) name_bytes += row.name.size();
      for (const ConstantRow& row : constants) name_bytes += row.name.size();
      for (const std::string_view name : externs) name_bytes += name.size();
      string_table_reserve(object_.strings, labels.size() + constants.size() + externs.size(), name_bytes);
      label_order_ = name_order(labels);
      for (const std::uint32_t position : label_order_) {
        const LabelRow& row = labels[position];
        SymbolEntry symbol = defined_symbol(row.name, row.id);
        place_label(symbol, row.name, row.id, assembly);
        symbol.value = wrapping_sub(row.value, start_of(symbol.section));
        symbol.kind = SymbolKind::Location;
        symbol.flags |= symbol_flag::kLabel;
        add_symbol(symbol, Origin{NameList::Labels, static_cast<std::uint32_t>(position)});
      }
      constant_order_ = name_order(constants);
      for (const std::uint32_t position : constant_order_) {
        const std::string name(constants[position].name);
        const ExprValue& value = *constants[position].value;
        if (!value.is_number()) continue;
        SymbolEntry symbol = defined_symbol(name, constants[position].id);
        std::optional<std::uint16_t> section;
        std::optional<std::int64_t> label_value;
        const std::optional<SymbolicValue> base = symbols.extra_record(name);
        if (base && base->at_location) {
          // `$` before the first SECTION is in the object's first section, as that code is.
          if (section_count() > 0) {
            section = std::min<std::uint16_t>(base->section.value_or(0), section_count() - 1);
            label_value = 0;
          }
        } else if (base) {
          section = symbols.section_of(base->symbol);
          label_value = symbols.label_value_exact(base->symbol);
        }
        if (section && label_value) {
          const auto [file, line] = definition_of(name);
          symbol.file = intern_file(file);
          symbol.line = line;
          symbol.value = wrapping_sub(static_cast<std::int64_t>(static_cast<std::uint64_t>(base->offset) +
                                                                static_cast<std::uint64_t>(*label_value)),
                                      start_of(*section));
          symbol.section = *section;
          symbol.kind = SymbolKind::Location;
          symbol.flags |= symbol_flag::kLabelOffset;
        } else {
          symbol.value = value.number();
          symbol.kind = SymbolKind::Constant;
          symbol.flags = 0;
        }
        add_symbol(symbol, Origin{NameList::Constants, static_cast<std::uint32_t>(position)});
      }
      const std::vector<std::uint32_t> extern_order =
          name_order(externs.size(), [&](std::uint32_t at) -> std::string_view { return externs[at]; });
      // A permutation in ascending order leaves every name where it is: EXTERN lists are often
      // written sorted.
      const bool externs_in_order = std::is_sorted(extern_order.begin(), extern_order.end());
      if (!externs_in_order) {
        std::vector<std::string_view> sorted_externs;
        sorted_externs.reserve(externs.size());
        for (const std::uint32_t at : extern_order) sorted_externs.push_back(externs[at]);
        externs = std::move(sorted_externs);
      }
      if (numbered_ != nullptr && !externs_in_order) {
        std::vector<std::uint32_t> sorted_ids;
        sorted_ids.reserve(extern_ids_.size());
        for (const std::uint32_t at : extern_order) sorted_ids.push_back(extern_ids_[at]);
        extern_ids_ = std::move(sorted_ids);
      }
      for (std::size_t position = 0; position < externs.size(); ++position) {
        SymbolEntry symbol;
        symbol.name = intern(externs[position]);
        symbol.kind = SymbolKind::Undefined;
        symbol.binding = SymbolBinding::Global;
        add_symbol(symbol, Origin{NameList::Externs, static_cast<std::uint32_t>(position)});
      }
      if (assembly != nullptr)
        print_detail(input_.very_verbose,
                     fmt::format("object symbols: {} of {} labels' sites and sections read by number", direct_labels_,
                                 labels.size()));
      if (numbered_ != nullptr)
        print_detail(input_.very_verbose,
                     fmt::format("object symbols: {} names, GLOBAL flags, scope records and relocation targets read "
                                 "by number ({}=off asks by name)",
                                 labels.size() + constants.size() + externs.size(), kByNumberVariable));
    }
    sort_symbols();
  }

  // The symbols after the section symbols by kind, value and name id, and for each name of
  // the sorted lists its symbol's index.
  void sort_symbols() {
    auto& symbols = object_.symbols;
    const std::size_t first = section_count();
    // The keys sorted side by side, the symbol's place last: two symbols alike in kind, value
    // and name keep their order, as a stable sort would keep it, and no entry is read twice.
    // The labels' keys come in the order the labels were defined, which is mostly the order
    // of their values: a source whose labels ascend needs no sort of them.
    struct Key {
      SymbolKind kind;
      std::int64_t value;
      std::uint32_t name;
      std::uint32_t index;
    };
    const auto key_of = [&](std::size_t i) {
      return Key{symbols[i].kind, symbols[i].value, symbols[i].name, static_cast<std::uint32_t>(i)};
    };
    std::vector<Key> keys;
    keys.reserve(symbols.size() - first);
    std::vector<std::uint32_t> label_at(labels_.size(), kNoSymbol);
    for (std::size_t i = first; i < symbols.size(); ++i)
      if (origins_[i].list == NameList::Labels) label_at[origins_[i].position] = static_cast<std::uint32_t>(i);
    for (const std::uint32_t i : label_at)
      if (i != kNoSymbol) keys.push_back(key_of(i));
    const std::size_t label_keys = keys.size();
    for (std::size_t i = first; i < symbols.size(); ++i)
      if (origins_[i].list == NameList::Constants) keys.push_back(key_of(i));
    const std::size_t before_externs = keys.size();
    for (std::size_t i = first; i < symbols.size(); ++i)
      if (origins_[i].list != NameList::Labels && origins_[i].list != NameList::Constants) keys.push_back(key_of(i));
    const std::size_t extern_keys = keys.size() - before_externs;
    const auto by_key = [](const Key& x, const Key& y) {
      return std::tie(x.kind, x.value, x.name, x.index) < std::tie(y.kind, y.value, y.name, y.index);
    };
    // Each list's keys in order, then the lists merged: the labels mostly ascend already, and
    // the constants and EXTERN names are short or ascend too.
    const auto sort_run = [&](std::size_t from, std::size_t to) {
      const auto a = keys.begin() + static_cast<std::ptrdiff_t>(from);
      const auto b = keys.begin() + static_cast<std::ptrdiff_t>(to);
      if (!std::is_sorted(a, b, by_key)) std::sort(a, b, by_key);
      if (from > 0 && a != b && by_key(*a, *(a - 1))) std::inplace_merge(keys.begin(), a, b, by_key);
    };
    sort_run(0, label_keys);
    sort_run(label_keys, keys.size() - extern_keys);
    sort_run(keys.size() - extern_keys, keys.size());
    std::vector<SymbolEntry> sorted(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(first));
    sorted.reserve(symbols.size());
    label_symbols_.assign(labels_.size(), kNoSymbol);
    constant_symbols_.assign(constants_.size(), kNoSymbol);
    extern_symbols_.assign(externs_.size(), kNoSymbol);
    for (const Key& key : keys) {
      const std::size_t index = key.index;
      const Origin origin = origins_[index];
      const auto at = static_cast<std::uint32_t>(sorted.size());
      if (origin.list == NameList::Labels) label_symbols_[origin.position] = at;
      if (origin.list == NameList::Constants) constant_symbols_[origin.position] = at;
      if (origin.list == NameList::Externs) extern_symbols_[origin.position] = at;
      sorted.push_back(symbols[index]);
    }
    symbols = std::move(sorted);
    origins_.clear();
    index_targets();
  }

  // The names a relocation may stand for, with their symbols, in one list sorted by name:
  // the labels, then the constants that have a symbol, then the EXTERN names, each already in
  // name order, merged so that of names alike the one that stands first keeps its place.
  void index_targets() {
    if (numbered_ != nullptr) {
      // Of a name both a label and a constant the label's symbol stands, and of a name both
      // defined and EXTERN the definition's, as in the list by name.
      symbol_of_id_.assign(numbered_->symbols.names.size(), kNoSymbol);
      for (std::size_t at = 0; at < constants_.size(); ++at)
        if (constant_symbols_[at] != kNoSymbol) symbol_of_id_[constants_[at].id] = constant_symbols_[at];
      for (std::size_t at = 0; at < labels_.size(); ++at) symbol_of_id_[labels_[at].id] = label_symbols_[at];
      symbol_of_extern_.assign(numbered_->symbols.externs.size(), kNoSymbol);
      for (std::size_t position = 0; position < extern_ids_.size(); ++position)
        symbol_of_extern_[extern_ids_[position]] = extern_symbols_[position];
      return;
    }
    std::vector<NamedSymbol> labels;
    labels.reserve(label_order_.size());
    for (const std::uint32_t at : label_order_) labels.push_back({labels_[at].name, label_symbols_[at]});
    std::vector<NamedSymbol> constants;
    for (const std::uint32_t at : constant_order_)
      if (constant_symbols_[at] != kNoSymbol) constants.push_back({constants_[at].name, constant_symbols_[at]});
    std::vector<NamedSymbol> defined;
    defined.reserve(labels.size() + constants.size());
    std::merge(labels.begin(), labels.end(), constants.begin(), constants.end(), std::back_inserter(defined),
               by_name);
    targets_.reserve(defined.size() + externs_.size());
    auto extern_at = externs_.begin();
    for (const NamedSymbol& entry : defined) {
      for (; extern_at != externs_.end() && *extern_at < entry.name; ++extern_at)
        targets_.push_back({*extern_at, extern_symbols_[static_cast<std::size_t>(extern_at - externs_.begin())]});
      targets_.push_back(entry);
    }
    for (; extern_at != externs_.end(); ++extern_at)
      targets_.push_back({*extern_at, extern_symbols_[static_cast<std::size_t>(extern_at - externs_.begin())]});
  }

  // The symbol a name stands for, else the section symbol of the fallback section. A name
  // both defined and EXTERN stands for its definition.
  std::uint32_t target_index(std::string_view name, std::uint16_t fallback) const {
    if (name.empty()) return fallback;
    if (numbered_ != nullptr) {
      const SymbolTables& tables = numbered_->symbols;
      const std::uint64_t hash = text_hash(name);
      const std::uint32_t id = tables.names.find(name, hash);
      if (id != NameIndex::kNone && id < symbol_of_id_.size() && symbol_of_id_[id] != kNoSymbol)
        return symbol_of_id_[id];
      const std::uint32_t extern_id = tables.externs.find(name, hash);
      if (extern_id != NameIndex::kNone && extern_id < symbol_of_extern_.size() &&
          symbol_of_extern_[extern_id] != kNoSymbol)
        return symbol_of_extern_[extern_id];
      return fallback;
    }
    auto it = std::lower_bound(targets_.begin(), targets_.end(), name,
                               [](const NamedSymbol& entry, std::string_view key) { return entry.name < key; });
    return it != targets_.end() && it->name == name ? it->symbol : fallback;
  }

  // A value relative to `identity` plus `addend` as a symbol and the addend against it: the
  // named symbol, or the section symbol of the label's section (code outside every section
  // is in the first) with the addend counted from the section's start.
  struct Against {
    std::uint32_t symbol = 0;
    std::int64_t addend = 0;
  };
  Against against(const RelocIdentity& identity, std::int64_t addend, std::uint16_t fallback) const {
    if (identity.is_name) return {target_index(identity.name, fallback), addend};
    const std::uint16_t section = identity.section.value_or(0);
    if (section >= section_count()) return {fallback, addend};
    return {section, wrapping_sub(addend, start_of(section))};
  }

  // The section and offset of a relocation record, or none when it lies in no section.
  std::optional<std::pair<std::uint16_t, std::uint32_t>> place_of(const RelocationRecord& record) const {
    if (record.section && *record.section < section_count())
      return std::pair{*record.section, clamp_u32(wrapping_sub(record.location, start_of(*record.section)))};
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      const SectionSpan& span = spans_[i];
      const bool last = i + 1 == spans_.size();
      if (record.code_offset >= span.begin &&
          (record.code_offset < span.end || (last && record.code_offset == span.end)))
        return std::pair{static_cast<std::uint16_t>(i),
                         clamp_u32(static_cast<std::int64_t>(content_offset(span, record.code_offset)))};
    }
    return std::nullopt;
  }

  void add_relocations() {
    if (input_.relocations == nullptr) return;
    if (section_count() == 1) object_.sections.front().relocs.reserve(input_.relocations->size());
    for (const RelocationRecord& record : *input_.relocations) {
      const auto place = place_of(record);
      if (!place) continue;
      const auto [section, offset] = *place;
      ObjectSection& into = object_.sections[section];
      const std::uint8_t flags = (record.flag & 1) ? kRelocJumpFlag : 0;
      const auto add = [&](RelocKind kind, std::uint32_t target, std::int64_t addend) {
        into.relocs.push_back(RelocEntry{offset, target, addend32(addend), flags, kind});
      };
      const auto add_against = [&](RelocKind kind, const Against& target) {
        add(kind, target.symbol, target.addend);
      };
      if (const auto* jump = std::get_if<PcRelativeReloc>(&record.target)) {
        if (jump->section && *jump->section < section_count())
          add_against(RelocKind::Rel8,
                      against(RelocIdentity::of_section(jump->section), jump->addend, section));
        else
          add(RelocKind::Rel8, target_index(jump->name, section), jump->addend);
        continue;
      }
      const RelocExpr& expr = std::get<RelocExpr>(record.target);
      if (const auto* word = std::get_if<reloc::Word>(&expr)) {
        add_against(RelocKind::Abs16, against(word->identity, word->addend, section));
      } else if (const auto* low = std::get_if<reloc::LowByte>(&expr)) {
        add_against(RelocKind::Lo8, against(low->identity, low->addend, section));
      } else if (const auto* high = std::get_if<reloc::HighByte>(&expr)) {
        add_against(RelocKind::Hi8, against(high->identity, high->addend, section));
      } else if (const auto* byte = std::get_if<reloc::Byte>(&expr)) {
        add_against(RelocKind::Abs8, against(byte->identity, byte->addend, section));
      } else if (const auto* suffix = std::get_if<reloc::Suffix>(&expr)) {
        const RelocKind kind = suffix_reloc_kind(suffix->suffix);
        add(kind,
            reloc_kind_names_a_region(kind) ? intern(suffix->name) : target_index(suffix->name, section), 0);
      } else if (const auto* diff = std::get_if<reloc::Difference>(&expr)) {
        // A + addend - B: A's start comes off the addend and B's goes back on.
        const Against plus = against(diff->plus, diff->addend, section);
        const Against minus = against(diff->minus, 0, section);
        into.reloc_diffs.push_back(RelocDiffEntry{offset, plus.symbol, minus.symbol,
                                                  addend32(wrapping_sub(plus.addend, minus.addend)), flags,
                                                  difference_reloc_kind(diff->width_kind)});
      }
    }
  }

  TestOperand test_operand(const StepOperand& operand, std::uint16_t section) {
    switch (operand.index()) {
      case 0:
        return TestNumber{std::get<0>(operand)};
      case 1: {
        const StepSymbol& symbol = std::get<1>(operand);
        return TestSymbol{target_index(symbol.name, section), symbol.offset};
      }
      case 2:
        return TestString{intern(std::get<2>(operand))};
      case 3:
        return TestPhysical{std::get<3>(operand).address};
      default:
        return TestBytes{std::get<4>(operand)};
    }
  }

  void add_tests() {
    if (input_.tests == nullptr) return;
    for (const ObjectTest& test : *input_.tests) {
      TestRecord record;
      record.name = intern(test.name);
      record.file = intern(test.file);
      record.line = test.line;
      record.section = test.section;
      for (const ObjectTestStep& step : test.steps) {
        TestStepEntry entry{step.kind, {}};
        for (const StepOperand& operand : step.operands)
          entry.operands.push_back(test_operand(operand, test.section));
        record.steps.push_back(std::move(entry));
      }
      object_.tests.push_back(std::move(record));
    }
  }

  // The section a line record was made in (0 outside sections), when the object has it.
  std::optional<std::uint16_t> record_section(const LineRecord& record) const {
    const std::uint16_t section = record.section.value_or(0);
    if (section >= section_count()) return std::nullopt;
    return section;
  }

  void add_lines() {
    if (input_.line_records == nullptr) return;
    // An object of one section holds nearly every record there: room for them all at once.
    if (section_count() == 1) object_.sections.front().lines.reserve(input_.line_records->size());
    for (const LineRecord& record : *input_.line_records) {
      if (record.kind != SldRecordKind::Statement) continue;
      const auto section = record_section(record);
      if (!section) continue;
      LineEntry line;
      line.offset = clamp_u32(wrapping_sub(record.address, start_of(*section)));
      line.file = intern_shared_file(record.file);
      line.line = clamp_u32(record.line);
      line.start_column = clamp_u16(record.column_start);
      line.end_column = clamp_u16(record.column_end);
      object_.sections[*section].lines.push_back(line);
    }
  }

  void add_annotations() {
    if (input_.line_records == nullptr) return;
    for (const LineRecord& record : *input_.line_records) {
      if (record.kind != SldRecordKind::Annotation) continue;
      std::string_view text = record.data;
      while (!text.empty() && text.front() == '!') text.remove_prefix(1);
      std::optional<AnnotationKind> kind;
      if (text.starts_with("assert"))
        kind = AnnotationKind::Assert;
      else if (text.starts_with("debug"))
        kind = AnnotationKind::Debug;
      else if (text.starts_with("watch"))
        kind = AnnotationKind::Watch;
      const auto section = record_section(record);
      if (!kind || !section) continue;
      AnnotationEntry annotation;
      annotation.offset = clamp_u32(wrapping_sub(record.address, start_of(*section)));
      annotation.kind = *kind;
      annotation.text = intern(record.data);
      annotation.file = intern(record.file.str());
      annotation.line = clamp_u32(record.line);
      object_.sections[*section].annotations.push_back(annotation);
    }
  }

  void add_page_space() {
    // An unknown device is laid out as a 48K machine and keeps the name it was given.
    const std::string_view name = input_.device == Device::Unknown && input_.memory != nullptr
                                      ? std::string_view(input_.memory->device)
                                      : device_name(input_.device);
    const DeviceGeometry geometry = device_geometry(input_.device);
    object_.page_space =
        page_space_record(intern(name), geometry.page_size, static_cast<std::uint16_t>(geometry.page_count));
  }

  void add_screen_and_options() {
    if (input_.image_header != nullptr && input_.image_header->screen) {
      const NexScreen& screen = *input_.image_header->screen;
      object_.screen = ScreenRecord{static_cast<std::uint8_t>(screen.kind),
                                    screen.colour,
                                    screen.tilemap_regs,
                                    screen.pixels,
                                    screen.palette,
                                    screen.copper};
    }
    if (input_.build_options != nullptr) object_.build_options = *input_.build_options;
  }

  const FormatInput& input_;
  std::span<const std::uint8_t> stream_;
  ObjectModel object_;
  std::vector<SectionSpan> spans_;
  // The names the format context gives, each list sorted by name, and the index of the symbol
  // of each (kNoSymbol for a text constant, which has none).
  static constexpr std::uint32_t kNoSymbol = 0xFFFFFFFF;
  struct LabelRow {
    std::string_view name;
    std::int64_t value;
    std::uint32_t id;  // the name's number, or NameIndex::kNone when read by name
  };
  struct ConstantRow {
    std::string_view name;
    const ExprValue* value;
    std::uint32_t id;
  };
  std::vector<LabelRow> labels_;
  std::vector<ConstantRow> constants_;
  std::vector<std::string_view> externs_;
  std::vector<std::uint32_t> extern_ids_;  // by position in externs_: the number among the EXTERN names
  // What the rows view when the names are asked for by name.
  std::vector<std::pair<std::string, std::int64_t>> owned_labels_;
  std::vector<std::pair<std::string, ExprValue>> owned_constants_;
  std::vector<std::string> owned_externs_;
  const AssemblerContext* numbered_ = nullptr;  // the assembly read by number, if it is
  std::vector<bool> global_ids_;                // by name number: listed by GLOBAL
  std::vector<std::uint32_t> symbol_of_id_;     // by name number: the symbol a relocation names
  std::vector<std::uint32_t> symbol_of_extern_;  // by EXTERN number: the same
  std::vector<std::uint32_t> label_order_;  // positions in labels_, by name
  std::vector<std::uint32_t> constant_order_;
  std::vector<std::uint32_t> label_symbols_;
  std::vector<std::uint32_t> constant_symbols_;
  std::vector<std::uint32_t> extern_symbols_;
  struct NamedSymbol {
    std::string_view name;  // into labels_, constants_ or externs_
    std::uint32_t symbol;
  };
  static bool by_name(const NamedSymbol& a, const NamedSymbol& b) { return a.name < b.name; }
  std::vector<NamedSymbol> targets_;  // by name; of names alike, the label's, constant's, EXTERN's
  std::vector<Origin> origins_;  // by symbol, until the symbols are sorted
  std::string last_file_;  // the file intern_file was last given, and its id
  std::uint32_t last_file_id_ = 0;
  const std::string* last_shared_file_ = nullptr;  // the shared text intern_file was last given, and its id
  std::uint32_t last_shared_file_id_ = 0;
  std::size_t direct_labels_ = 0;  // labels placed from the assembly's columns by number
};

}  // namespace

ObjectModel object_model_of(const FormatInput& input) { return ObjectBuilder(input).build(); }

Result<void, AsmDiagnostic> write_object_file(ByteSink& sink, const FormatInput& input) {
  auto bytes = object_file_bytes(object_model_of(input));
  if (!bytes)
    return Err{diag_fatal(input.output_path,
                          fmt::format("cannot write `{}`: {}", input.output_path, bytes.error()))};
  if (auto ec = sink.write_owned(std::move(*bytes))) return Err{output_write_error(input.output_path, ec)};
  return {};
}

}  // namespace morvane
