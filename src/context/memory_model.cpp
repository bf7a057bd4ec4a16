// Byte writes into the banked image. The single-byte path is the hot one: every
// instruction byte of every pass goes through it, so it avoids allocation beyond the
// code stream's amortised growth and the first touch of a bank.
#include "context/memory_model.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace morvane {

namespace {

// 256 banks of $4000 bytes: a store reserves 4 MiB of address space.
constexpr std::size_t kReservation = kBankSize * kBankCount;

// Whether bank arrays lie in mapped, kernel-zeroed pages (only with MORVANE_BANK_PAGES=on).
bool bank_pages_wanted() {
  // Read once per process, so a later change of the environment has no effect.
  static const bool wanted = [] {
    const char* setting = std::getenv(kBankPagesVariable);
    return setting != nullptr && std::string_view(setting) == "on";
  }();
  return wanted;
}

}  // namespace

// Lets lookups index a store without arrays with no test for a missing table. An entry set here
// would show up in every empty store, so create swaps in a table of the store's own first.
BankArray* const BankStore::kNoArrays[kBankCount] = {};

BankStore::BankStore(const BankStore& other) {
  // An empty source costs no allocation. Otherwise each array goes through create, which gives the
  // copy its own table and keeps made_ right.
  if (other.made_ == 0) return;
  for (int i = 0; i < kBankCount; ++i)
    if (other.table_[i]) create(static_cast<std::uint8_t>(i)) = *other.table_[i];
}

// The source becomes an empty store on the shared table, so its destructor frees nothing and it
// can be filled again.
BankStore::BankStore(BankStore&& other) noexcept
    : table_(std::exchange(other.table_, kNoArrays)),
      made_(std::exchange(other.made_, 0)),
      reserved_(std::exchange(other.reserved_, nullptr)) {}

BankStore& BankStore::operator=(BankStore&& other) noexcept {
  if (this != &other) {
    release();
    table_ = std::exchange(other.table_, kNoArrays);
    made_ = std::exchange(other.made_, 0);
    reserved_ = std::exchange(other.reserved_, nullptr);
  }
  return *this;
}

BankStore& BankStore::operator=(const BankStore& other) {
  if (this != &other) {
    // Copies before giving anything up: if an allocation fails here, this store still holds its
    // old arrays.
    BankStore copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The bank must have no array yet, as get_or_create checks; otherwise made_ would count it twice.
BankArray& BankStore::create(std::uint8_t bank) {
  if (table_ == kNoArrays) table_ = new BankArray*[kBankCount]();  // all null
  // Made by this store, so not const: the table's entries are the store's to set.
  BankArray** const table = const_cast<BankArray**>(table_);
  // The choice is made for the first array and holds until the store is cleared.
  if (made_ == 0 && reserved_ == nullptr && bank_pages_wanted()) {
    void* region = mmap(nullptr, kReservation, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    // A refused mapping is no error: reserved_ stays null and the array comes from the heap.
    if (region != MAP_FAILED) reserved_ = region;
  }
  if (reserved_ != nullptr) {
    table[bank] = static_cast<BankArray*>(reserved_) + bank;  // zero until written
  } else {
    table[bank] = new BankArray{};  // value-initialised: all zero
  }
  ++made_;
  return *table[bank];
}

std::vector<std::uint8_t> BankStore::bank_numbers() const {
  std::vector<std::uint8_t> out;
  if (made_ == 0) return out;
  out.reserve(static_cast<std::size_t>(made_));
  for (int i = 0; i < kBankCount; ++i)
    if (table_[i]) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

std::size_t BankStore::size() const { return static_cast<std::size_t>(made_); }

void BankStore::release() noexcept {
  if (table_ == kNoArrays) return;
  // Mapped arrays are parts of one region and go with it in a single call; delete must not be used
  // on them.
  if (reserved_ != nullptr) {
    munmap(reserved_, kReservation);
  } else if (made_ != 0) {
    for (int i = 0; i < kBankCount; ++i) delete table_[i];
  }
  delete[] table_;
}

void BankStore::drop(std::uint8_t bank) {
  if (table_[bank] == nullptr) return;
  BankArray* const array = std::exchange(const_cast<BankArray**>(table_)[bank], nullptr);
  --made_;
  // The reservation outlives its last dropped array and is used again by create. After
  // MADV_DONTNEED the kernel supplies zeroed pages at the next access, so a bank made again starts
  // empty.
  if (reserved_ == nullptr) {
    delete array;
  } else if (madvise(array, kBankSize, MADV_DONTNEED) != 0) {
    *array = BankArray{};  // the pages stay mapped: cleared by hand
  }
}

void BankStore::clear() {
  release();
  // release leaves the members pointing at freed memory; without these resets the destructor would
  // free it again.
  table_ = kNoArrays;
  reserved_ = nullptr;
  made_ = 0;
}

namespace {
AsmError err_already_written(std::int64_t address, std::uint8_t bank) {
  return AsmError::make(AsmErrorKind::AddressAlreadyWritten, static_cast<std::uint64_t>(address), bank);
}
AsmError err_code_size_limit() { return AsmError(AsmErrorKind::CodeSizeLimitExceeded); }

}  // namespace

Emitter emitter_new() { return Emitter{}; }

std::uint64_t mem_measured_size(const MemoryModel& memory) {
  return memory.bank_filter.flag ? memory.filtered_count : memory.code.size();
}

namespace {

// Stores one byte and keeps the range, end, marks and filtered count; true when the
// address had been written before. Shared by the single and run writers so that the
// per-byte path builds no error value unless one is needed.
inline bool store_byte(MemoryModel& memory, std::int64_t address, std::uint8_t value, const SlotPages& pages,
                       std::uint8_t& bank) {
  // With the default pages, $A123 is in slot 5, page 5, which gives bank 2, offset $2123. The
  // mapping looks at the low 16 bits, while the range and end below keep the address as given.
  const MappedAddress at = mem_map_address(address, pages);
  bank = at.bank;
  if (memory.written_range) {
    auto& [lo, hi] = *memory.written_range;
    if (address < lo) lo = address;
    if (address > hi) hi = address;
  } else {
    memory.written_range = std::make_pair(address, address);
  }
  if (address + 1 > memory.end) memory.end = address + 1;

  std::uint8_t& mark = memory.written.get_or_create(at.bank)[at.offset];
  // Must be read before the mark is set. An overwrite still replaces the byte, but the filtered
  // count rises on the first write alone, so it counts distinct places in the selected banks.
  const bool overwritten = mark != 0;
  mark = 1;
  memory.banks.get_or_create(at.bank)[at.offset] = value;
  if (!overwritten && memory.bank_filter.flag && bank_in_list(at.bank, memory.bank_filter))
    ++memory.filtered_count;
  return overwritten;
}

}  // namespace

bool mem_emit_byte_quick_filtered(MemoryModel& memory, std::uint8_t value, const SlotPages& pages) {
  return mem_emit_byte_quick_as<true>(memory, value, pages);
}

bool mem_emit_run_quick(MemoryModel& memory, std::span<const std::uint8_t> bytes, const SlotPages& pages) {
  const auto count = static_cast<std::int64_t>(bytes.size());
  const std::size_t before = memory.code.size();
  // The first byte of an image has no range to widen and is left to the slower writers, which
  // create it. A run that exactly fills the limit passes.
  if (memory.bank_filter.flag != 0 || !memory.written_range || before + bytes.size() > memory.code_size_limit)
    return false;
  const std::int64_t address = memory.emit_address;
  // Beyond an 8 KB slot the next page may lie in another bank. From slot offset $1FFE, 2 bytes
  // reach $2000 and pass; 3 are refused.
  if ((static_cast<std::uint64_t>(address) & 0x1FFF) + bytes.size() > 0x2000) return false;
  const MappedAddress at = mem_map_address(address, pages);
  BankArray* const marks = memory.written.find(at.bank);
  BankArray* const stored = memory.banks.find(at.bank);
  if (marks == nullptr || stored == nullptr) return false;
  // All marks are checked before anything changes, so a run refused at its last byte leaves the
  // image as it was.
  std::uint8_t* const mark = marks->data() + at.offset;
  for (std::int64_t i = 0; i < count; ++i)
    if (mark[i] != 0) return false;
  // One comparison covers the run, since the address and the stream length grow together.
  if (address != static_cast<std::int64_t>(memory.origin + before)) memory.in_address_order = false;
  if (count > 0) {
    auto& [lo, hi] = *memory.written_range;
    if (address < lo) lo = address;
    if (address + count - 1 > hi) hi = address + count - 1;
    if (address + count > memory.end) memory.end = address + count;
  }
  // Plain loops: a statement's few bytes cost less so than through calls to copy and fill.
  std::uint8_t* const store = stored->data() + at.offset;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t value = bytes[static_cast<std::size_t>(i)];
    memory.code.push_back(value);
    mark[i] = 1;
    store[i] = value;
  }
  memory.emit_address = address + count;
  return true;
}

Result<void, AsmError> mem_write_byte(MemoryModel& memory, std::int64_t address, std::uint8_t value,
                                      const SlotPages& pages) {
  std::uint8_t bank = 0;
  // The byte is stored even when this error is returned; the code stream and emission address are
  // not touched.
  if (store_byte(memory, address, value, pages, bank)) return Err{err_already_written(address, bank)};
  return {};
}

Result<void, AsmError> mem_emit_byte(MemoryModel& memory, std::uint8_t value, const SlotPages& pages) {
  const std::uint64_t before = memory.code.size();
  if (memory.emit_address != static_cast<std::int64_t>(memory.origin + before))
    memory.in_address_order = false;
  memory.code.push_back(value);
  // Without a filter the limit is tested before the store: at a limit of $10000, byte $10001
  // enters the stream but no bank. With a filter the test has to wait until the store has updated
  // the filtered count.
  if (!memory.bank_filter.flag && before >= memory.code_size_limit) return Err{err_code_size_limit()};
  std::uint8_t bank = 0;
  const std::int64_t address = memory.emit_address;
  const bool overwritten = store_byte(memory, address, value, pages, bank);
  // An exceeded limit wins over an overwritten byte.
  if (mem_measured_size(memory) > memory.code_size_limit) return Err{err_code_size_limit()};
  // Not reached past the limit, so the address stays put then. An overwrite does advance it,
  // because its byte was stored.
  ++memory.emit_address;
  if (overwritten) return Err{err_already_written(address, bank)};
  return {};
}

Result<void, AsmError> mem_emit_bytes(MemoryModel& memory, const std::uint8_t* bytes, std::size_t count,
                                      const SlotPages& pages) {
  if (memory.emit_address != static_cast<std::int64_t>(memory.origin + memory.code.size()))
    memory.in_address_order = false;
  // An overlap does not stop the run; the lowest overwritten address is reported once all bytes
  // are in.
  std::optional<std::pair<std::int64_t, std::uint8_t>> first_overlap;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t address = memory.emit_address + static_cast<std::int64_t>(i);
    std::uint8_t bank = 0;
    if (store_byte(memory, address, bytes[i], pages, bank) && !first_overlap)
      first_overlap.emplace(address, bank);
  }
  memory.code.insert(memory.code.end(), bytes, bytes + count);
  // Tested once for the whole run: on failure its bytes remain in banks and stream, but the
  // emission address has not moved.
  if (mem_measured_size(memory) > memory.code_size_limit) return Err{err_code_size_limit()};
  memory.emit_address += static_cast<std::int64_t>(count);
  if (first_overlap) return Err{err_already_written(first_overlap->first, first_overlap->second)};
  return {};
}

BankArray& mem_bank_bytes_mut(MemoryModel& memory, std::uint8_t bank) {
  return memory.banks.get_or_create(bank);
}

void mem_clear_written_marks(MemoryModel& memory) {
  memory.written.clear();
  // The count stands for marks and goes with them. Bank contents stay, and a later write to the
  // same place counts as fresh.
  memory.filtered_count = 0;
}

void mem_recount_selected_banks(MemoryModel& memory) {
  std::uint64_t total = 0;
  if (memory.bank_filter.flag) {
    // Walks the marked banks, not the filter's list, so a bank listed twice is counted once.
    for (std::uint8_t bank : memory.written.bank_numbers()) {
      if (!bank_in_list(bank, memory.bank_filter)) continue;
      const BankArray* marks = memory.written.find(bank);
      total += static_cast<std::uint64_t>(std::count(marks->begin(), marks->end(), std::uint8_t{1}));
    }
  }
  memory.filtered_count = total;
}

void mem_reset_for_emit_pass(MemoryModel& memory, std::uint16_t origin) {
  memory.code.clear();
  memory.banks.clear();
  memory.written.clear();
  memory.filtered_count = 0;
  memory.written_range.reset();
  memory.end = 0;
  memory.in_address_order = true;
  memory.origin = origin;
  // With an empty stream this restores the equality that in_address_order is judged by: emission
  // address = origin + stream length.
  memory.emit_address = origin;
}

// Grows the stream alone, with no bank, mark, limit or emission address involved. Bytes added here
// shift the stream against the emission address, which the next emit compares.
void mem_extend_code(MemoryModel& memory, const std::uint8_t* bytes, std::size_t count) {
  memory.code.insert(memory.code.end(), bytes, bytes + count);
}

void emitter_push_relocation(Emitter& emitter, RelocTarget target, std::int64_t location) {
  if (const auto* expr = std::get_if<RelocExpr>(&target)) {
    if (std::holds_alternative<reloc::Absolute>(*expr) || std::holds_alternative<reloc::AbsoluteNamed>(*expr))
      return;
  }
  // The code offset is the stream length at this moment, so a record pushed before its bytes are
  // emitted points at the first of them.
  emitter.relocations.push_back(RelocationRecord{emitter.section, location, std::move(target),
                                                 emitter.memory.code.size(), emitter.reloc_flag});
}

}  // namespace morvane
