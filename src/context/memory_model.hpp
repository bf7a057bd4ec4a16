// The banked memory image of one assembly: 16 KB banks made on first use, their
// write marks, the linear code stream, and the Emitter that adds relocation records.
// Not thread-safe: an image belongs to one assembly and is used from its thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "context/reloc_expr.hpp"
#include "diag/asm_error.hpp"
#include "support/result.hpp"

namespace morvane {

inline constexpr std::size_t kBankSize = 0x4000;
inline constexpr int kBankCount = 256;
// Set to "off", bank arrays are allocated and cleared one by one instead of mapped.
inline constexpr const char* kBankPagesVariable = "MORVANE_BANK_PAGES";
// The end of the 64 KB address space: the top of memory of every device lies there or below.
inline constexpr std::int64_t kAddressSpaceEnd = 0x10000;

// Page of each 8 KB slot of the 64 KB address space.
using SlotPages = std::array<std::uint16_t, 8>;
inline constexpr SlotPages kDefaultSlotPages = {20, 21, 10, 11, 4, 5, 0, 1};

using BankArray = std::array<std::uint8_t, kBankSize>;

// A map from bank number (0..255) to a zero-filled 16 KB array made on first use.
// Lookups are an index into a table of 256 pointers; copying copies the arrays. The table
// is made with the first array: until then the store reads a shared table of null pointers,
// so an empty store (most of those an assembly makes and moves) is three words, made and
// moved without clearing or copying a table.
// Each array is an allocation of its own, cleared when made: it comes from the heap, whose
// pages are already faulted in or large. With MORVANE_BANK_PAGES=on in the environment the
// arrays lie in one reservation of address space per store instead, mapped when the first
// one is made, whose pages the kernel hands out zero-filled as they are first written: no
// clearing, but a page fault for every 4 KiB written, which costs more than the clearing
// wherever faults are dear (under a virtual machine that shadows the page tables).
class BankStore {
 public:
  BankStore() = default;
  BankStore(const BankStore& other);
  BankStore& operator=(const BankStore& other);
  BankStore(BankStore&& other) noexcept;
  BankStore& operator=(BankStore&& other) noexcept;
  ~BankStore() { release(); }

  // The bank's array, created zero-filled when absent.
  BankArray& get_or_create(std::uint8_t bank) {
    if (BankArray* array = table_[bank]) return *array;
    return create(bank);
  }
  const BankArray* find(std::uint8_t bank) const { return table_[bank]; }
  BankArray* find(std::uint8_t bank) { return table_[bank]; }
  bool contains(std::uint8_t bank) const { return table_[bank] != nullptr; }
  // Bank numbers that have an array, ascending.
  std::vector<std::uint8_t> bank_numbers() const;
  std::size_t size() const;
  void clear();
  // Gives the bank's array back; made again, it is zero-filled.
  void drop(std::uint8_t bank);

 private:
  BankArray& create(std::uint8_t bank);
  // Gives back the arrays' memory and the store's table, leaving the members as they were.
  void release() noexcept;

  // The table every store without arrays reads: all null, never written.
  static BankArray* const kNoArrays[kBankCount];

  // The store's own table (allocated, owned) once an array was made; kNoArrays before.
  BankArray* const* table_ = kNoArrays;
  // How many of the table's pointers are set.
  int made_ = 0;
  // The mapped reservation the arrays lie in (kBankCount arrays, bank n at n * kBankSize), or
  // null: none made yet, or each array allocated on its own.
  void* reserved_ = nullptr;
};

struct BankFilter {
  std::uint8_t flag = 0;
  std::array<std::uint8_t, 3> banks{};
};

struct MemoryModel {
  std::optional<std::pair<std::int64_t, std::int64_t>> written_range;
  std::vector<std::uint8_t> code;
  std::string device;
  BankStore banks;
  BankStore written;
  std::uint64_t code_size_limit = 0x10000;
  std::uint64_t filtered_count = 0;
  std::int64_t top = kAddressSpaceEnd;  // never above kAddressSpaceEnd
  std::int64_t emit_address = 0;
  std::int64_t end = 0;
  BankFilter bank_filter;
  std::uint16_t origin = 0;
  bool in_address_order = true;
  // Addresses whose overwrite the first pass (or a script) already reported. The emit
  // pass rebuilds the image but keeps this set, so that it can report an overwrite
  // that only its own placement of the code makes instead of passing it silently.
  std::unordered_set<std::int64_t> reported_overlaps;
};

struct RelocationRecord {
  std::optional<std::uint16_t> section;
  std::int64_t location = 0;
  RelocTarget target;
  std::uint64_t code_offset = 0;
  std::uint8_t flag = 0;
};

struct Emitter {
  MemoryModel memory;
  std::vector<RelocationRecord> relocations;
  std::optional<std::uint16_t> section;
  std::uint8_t reloc_mode = 0;  // 0 none, 1 relocation list for loaders, 2 object output
  std::uint8_t reloc_flag = 0;
  // Cleared by the first pass once a value it writes could come out otherwise in the emit
  // pass: a name that is no label yet, an expression, a value that a check there would
  // refuse or warn about. The caller sets it before the items of one statement.
  bool values_settled = true;
};

struct MappedAddress {
  std::uint8_t bank = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const MappedAddress&, const MappedAddress&) = default;
};

Emitter emitter_new();

// Bank of a page: pages 510 and 511 have no bank of their own and fall into bank 255.
constexpr std::uint8_t bank_of_page(std::uint16_t page) {
  return page < 510 ? static_cast<std::uint8_t>(page >> 1) : std::uint8_t{255};
}

constexpr MappedAddress mem_map_address(std::int64_t address, const SlotPages& pages) {
  const auto a = static_cast<std::uint64_t>(address);
  const std::uint16_t page = pages[(a >> 13) & 7];
  return {bank_of_page(page),
          static_cast<std::uint16_t>(((static_cast<std::uint32_t>(page) << 13) & 0x3FFF) | (a & 0x1FFF))};
}

Result<void, AsmError> mem_write_byte(MemoryModel& memory, std::int64_t address, std::uint8_t value,
                                      const SlotPages& pages);
Result<void, AsmError> mem_emit_byte(MemoryModel& memory, std::uint8_t value, const SlotPages& pages);
Result<void, AsmError> mem_emit_bytes(MemoryModel& memory, const std::uint8_t* bytes, std::size_t count,
                                      const SlotPages& pages);

inline bool bank_in_list(std::uint8_t bank, const BankFilter& filter) {
  return bank == filter.banks[0] || bank == filter.banks[1] || bank == filter.banks[2];
}

// The common case of mem_emit_byte, for the per-byte path: room under the size limit
// whatever the byte counts for, and a fresh address in banks that exist already. Writes the
// byte and gives true then; otherwise changes nothing and gives false, and mem_emit_byte
// must do the write. One copy for images with a bank filter and one without keeps the
// test of the filter out of the plain copy.
template <bool Filtered>
[[gnu::always_inline]] inline bool mem_emit_byte_quick_as(MemoryModel& memory, std::uint8_t value, const SlotPages& pages) {
  const std::size_t before = memory.code.size();
  if ((Filtered ? memory.filtered_count : before) >= memory.code_size_limit || !memory.written_range) return false;
  const std::int64_t address = memory.emit_address;
  const MappedAddress at = mem_map_address(address, pages);
  BankArray* const marks = memory.written.find(at.bank);
  BankArray* const bytes = memory.banks.find(at.bank);
  if (marks == nullptr || bytes == nullptr || (*marks)[at.offset] != 0) return false;
  if (address != static_cast<std::int64_t>(memory.origin + before)) memory.in_address_order = false;
  memory.code.push_back(value);
  auto& [lo, hi] = *memory.written_range;
  if (address < lo) lo = address;
  if (address > hi) hi = address;
  if (address + 1 > memory.end) memory.end = address + 1;
  (*marks)[at.offset] = 1;
  (*bytes)[at.offset] = value;
  if (Filtered && bank_in_list(at.bank, memory.bank_filter)) ++memory.filtered_count;
  memory.emit_address = address + 1;
  return true;
}

bool mem_emit_byte_quick_filtered(MemoryModel& memory, std::uint8_t value, const SlotPages& pages);

// mem_emit_byte_quick for a few bytes at once, when each of them would take its path: no bank
// filter, room under the size limit, and fresh addresses of one 8 KB slot, so that they land
// side by side in one bank. Writes them with the effects of that path byte by byte and gives
// true; otherwise changes nothing and gives false.
bool mem_emit_run_quick(MemoryModel& memory, std::span<const std::uint8_t> bytes, const SlotPages& pages);

[[gnu::always_inline]] inline bool mem_emit_byte_quick(MemoryModel& memory, std::uint8_t value,
                                                       const SlotPages& pages) {
  if (memory.bank_filter.flag != 0) [[unlikely]]
    return mem_emit_byte_quick_filtered(memory, value, pages);
  return mem_emit_byte_quick_as<false>(memory, value, pages);
}
inline Result<void, AsmError> mem_emit_bytes(MemoryModel& memory, const std::vector<std::uint8_t>& bytes,
                                             const SlotPages& pages) {
  return mem_emit_bytes(memory, bytes.data(), bytes.size(), pages);
}
BankArray& mem_bank_bytes_mut(MemoryModel& memory, std::uint8_t bank);
void mem_clear_written_marks(MemoryModel& memory);
void mem_recount_selected_banks(MemoryModel& memory);
void mem_extend_code(MemoryModel& memory, const std::uint8_t* bytes, std::size_t count);
// Empties the image for the emit pass: code stream, banks, marks, filtered count,
// written range and end; address order restored; origin and emission address set.
// Device settings, the bank filter and the reported overwrites are kept.
void mem_reset_for_emit_pass(MemoryModel& memory, std::uint16_t origin);
// The size that the code size limit is measured by: the filtered count under a bank
// filter, else the length of the code stream.
std::uint64_t mem_measured_size(const MemoryModel& memory);

// Appends a record made from the emitter's state; absolute targets record nothing.
void emitter_push_relocation(Emitter& emitter, RelocTarget target, std::int64_t location);

}  // namespace morvane
