/*
 * Checks the emitter's memory: a stream of code bytes beside 16 KB banks that are reached through
 * a table of eight 8 KB slots. mem_emit_byte appends to the stream, checks the size limit, writes
 * the byte into its bank and advances the address; mem_write_byte does the bank part alone.
 * Written marks serve to detect overwrites and to recount the bytes in selected banks. BankStore,
 * which holds the banks, and the recording of relocations are tested on their own.
 */
#include "context/memory_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvane {
namespace {

// The top three of the low 16 bits choose the slot, the slot gives the page, and half the page is
// the bank. An odd page is the upper half of its bank and adds 0x2000 to the offset: with all_510,
// address 0xA123 is in slot 5, page 511, hence bank 255 at offset 0x2123.
TEST(MemoryModel, MapsAddressesThroughTheSlotPageTable) {
  struct Case {
    std::int64_t address;
    SlotPages pages;
    MappedAddress expected;
  };
  const SlotPages all_510 = {510, 510, 510, 510, 510, 511, 511, 511};
  const Case cases[] = {
      {0x0000, kDefaultSlotPages, {10, 0x0000}},
      {0x4000, kDefaultSlotPages, {5, 0x0000}},
      {0x6000, kDefaultSlotPages, {5, 0x2000}},
      {0x8000, kDefaultSlotPages, {2, 0x0000}},
      {0xC000, kDefaultSlotPages, {0, 0x0000}},
      {0xFFFF, kDefaultSlotPages, {0, 0x3FFF}},
      {0x2001, kDefaultSlotPages, {10, 0x2001}},
      {0x10000 + 0x4000, kDefaultSlotPages, {5, 0x0000}},  // low 16 bits decide
      {0x0123, all_510, {255, 0x0123}},
      {0xA123, all_510, {255, 0x2123}},
  };
  for (const Case& c : cases) EXPECT_EQ(mem_map_address(c.address, c.pages), c.expected) << c.address;
}

TEST(MemoryModel, OverwriteKeepsTheNewByteAndNamesAddressAndBank) {
  MemoryModel m;
  ASSERT_TRUE(mem_write_byte(m, 0x8000, 1, kDefaultSlotPages).ok());
  // The error reports the overwrite but does not prevent it: the new byte is stored before the
  // caller hears of it.
  auto again = mem_write_byte(m, 0x8000, 2, kDefaultSlotPages);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(asm_error_code(again.error()), 1059u);
  EXPECT_EQ(asm_error_message(again.error()), "address $8000 in bank 2 has already been written");
  EXPECT_EQ((*m.banks.find(2))[0], 2);
}

// The range and the end keep the address as given, and the end is one past the last byte. The bank
// sees the low 16 bits: 0x10005 becomes offset 5 in bank 10.
TEST(MemoryModel, FullAddressesInRangeAndEndButLowBitsInBanks) {
  MemoryModel m;
  ASSERT_TRUE(mem_write_byte(m, 0x10005, 7, kDefaultSlotPages).ok());
  EXPECT_EQ(m.written_range, std::make_pair(std::int64_t{0x10005}, std::int64_t{0x10005}));
  EXPECT_EQ(m.end, 0x10006);
  EXPECT_EQ((*m.banks.find(10))[5], 7);
}

TEST(MemoryModel, CodeSizeLimitAcceptsExactlyNSingleBytes) {
  MemoryModel m;
  m.code_size_limit = 3;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(mem_emit_byte(m, 0xAA, kDefaultSlotPages).ok());
  // The fourth byte passes the limit of 3. It is appended before the limit is checked and the bank
  // is written after, so a failure leaves the stream one byte ahead of memory.
  auto over = mem_emit_byte(m, 0xBB, kDefaultSlotPages);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(asm_error_code(over.error()), 1036u);
  EXPECT_EQ(m.code.size(), 4u);  // the byte is in the stream already
  EXPECT_EQ(m.emit_address, 3);  // but memory was not written and the address stayed
  EXPECT_EQ((*m.banks.find(10))[3], 0);
}

TEST(MemoryModel, RunOverlappingTwiceReportsTheFirstAndWritesAll) {
  MemoryModel m;
  ASSERT_TRUE(mem_write_byte(m, 0x0001, 9, kDefaultSlotPages).ok());
  ASSERT_TRUE(mem_write_byte(m, 0x0003, 9, kDefaultSlotPages).ok());
  const std::vector<std::uint8_t> run = {1, 2, 3, 4};
  // The run covers addresses 0 to 3 and collides at 1 and 3. An error in the middle does not stop
  // it, so the bank and the emit address end up as after a run without errors.
  auto r = mem_emit_bytes(m, run, kDefaultSlotPages);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(asm_error_message(r.error()), "address $0001 in bank 10 has already been written");
  const BankArray& bank = *m.banks.find(10);
  EXPECT_EQ(std::vector<std::uint8_t>(bank.begin(), bank.begin() + 4), run);
  EXPECT_EQ(m.emit_address, 4);
}

// With the filter on, the limit applies to bytes in banks 5, 2 and 0. Five bytes in bank 10
// therefore pass a limit of 2, and in bank 2 the third one is refused.
TEST(MemoryModel, BankFilterCountsOnlySelectedBanks) {
  MemoryModel m;
  m.bank_filter = {1, {5, 2, 0}};
  m.code_size_limit = 2;
  m.emit_address = 0x0000;  // bank 10: not counted
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(mem_emit_byte(m, 1, kDefaultSlotPages).ok());
  EXPECT_EQ(m.filtered_count, 0u);
  m.emit_address = 0x8000;  // bank 2
  ASSERT_TRUE(mem_emit_byte(m, 1, kDefaultSlotPages).ok());
  ASSERT_TRUE(mem_emit_byte(m, 1, kDefaultSlotPages).ok());
  EXPECT_FALSE(mem_emit_byte(m, 1, kDefaultSlotPages).ok());
  // The refused byte has been counted as well: two accepted and one over the limit.
  EXPECT_EQ(m.filtered_count, 3u);

  mem_clear_written_marks(m);
  EXPECT_EQ(m.filtered_count, 0u);
  EXPECT_EQ(m.written.size(), 0u);
}

TEST(MemoryModel, RecountFollowsTheFilterFlag) {
  MemoryModel m;
  ASSERT_TRUE(mem_write_byte(m, 0x4000, 1, kDefaultSlotPages).ok());  // bank 5
  ASSERT_TRUE(mem_write_byte(m, 0x4001, 1, kDefaultSlotPages).ok());
  ASSERT_TRUE(mem_write_byte(m, 0x0000, 1, kDefaultSlotPages).ok());  // bank 10
  m.bank_filter = {1, {5, 2, 0}};
  // The filter was set after the bytes were written, so the count has to be rebuilt from what is
  // marked as written: two bytes in bank 5, none for bank 10. With the flag off the result is 0.
  mem_recount_selected_banks(m);
  EXPECT_EQ(m.filtered_count, 2u);
  m.bank_filter.flag = 0;
  mem_recount_selected_banks(m);
  EXPECT_EQ(m.filtered_count, 0u);
}

// A byte is in order when the emit address equals the stream's length. Address 10 with one byte in
// the stream breaks that. The third byte goes to address 2 with a length of 2, which fits again,
// yet the flag does not come back.
TEST(MemoryModel, EmittingAwayFromTheStreamEndClearsAddressOrderForGood) {
  MemoryModel m;
  ASSERT_TRUE(mem_emit_byte(m, 1, kDefaultSlotPages).ok());
  EXPECT_TRUE(m.in_address_order);
  m.emit_address = 10;
  ASSERT_TRUE(mem_emit_byte(m, 1, kDefaultSlotPages).ok());
  EXPECT_FALSE(m.in_address_order);
  m.emit_address = static_cast<std::int64_t>(m.code.size());
  ASSERT_TRUE(mem_emit_byte(m, 1, kDefaultSlotPages).ok());
  EXPECT_FALSE(m.in_address_order);
}

TEST(MemoryModel, BanksAreMadeOnlyWhereBytesGo) {
  // A 2 MB Next image: writing into three banks allocates three banks and three mark
  // arrays, not 224.
  MemoryModel m;
  // Address 0xE000 lies in slot 7, so changing that entry sends the same address to banks 20, 100
  // and 223, half of each page number.
  SlotPages pages = kDefaultSlotPages;
  for (std::uint16_t page : {std::uint16_t{40}, std::uint16_t{200}, std::uint16_t{447}}) {
    pages[7] = page;
    ASSERT_TRUE(mem_write_byte(m, 0xE000, 1, pages).ok());
  }
  EXPECT_EQ(m.banks.size(), 3u);
  EXPECT_EQ(m.written.size(), 3u);
  EXPECT_EQ(m.banks.bank_numbers(), (std::vector<std::uint8_t>{20, 100, 223}));

  MemoryModel copy = m;  // a deep copy: changing it leaves the original alone
  mem_bank_bytes_mut(copy, 20)[0] = 0x55;
  EXPECT_EQ((*m.banks.find(20))[0], 1);
  EXPECT_EQ((*copy.banks.find(20))[0], 0x55);
}

// Banks lie in mapped pages (or, switched off, allocations of their own): whichever, a bank
// made after a clear reads zero again, a copy owns its bytes, and a move leaves nothing behind.
TEST(BankStore, ClearedCopiedAndMovedStoresKeepTheirBytesApart) {
  BankStore store;
  // The last byte of a bank and the highest bank number, to reach both ends of the storage.
  store.get_or_create(3)[0x3FFF] = 0xAA;
  store.get_or_create(255)[0] = 0x55;
  BankStore copy(store);
  store.get_or_create(3)[0x3FFF] = 0x11;
  EXPECT_EQ(copy.find(3)->at(0x3FFF), 0xAA);
  EXPECT_EQ(copy.find(255)->at(0), 0x55);
  EXPECT_EQ(copy.bank_numbers(), (std::vector<std::uint8_t>{3, 255}));

  store.clear();
  EXPECT_EQ(store.size(), 0u);
  const BankArray& fresh = store.get_or_create(3);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](std::uint8_t b) { return b == 0; }));

  BankStore moved(std::move(copy));
  EXPECT_EQ(copy.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from store is empty
  EXPECT_EQ(moved.find(3)->at(0x3FFF), 0xAA);
  copy = moved;
  // The target already holds banks 3 and 255. They are replaced, not merged, so bank 3 now reads
  // the zero of the store moved in, while copy still has its own bank 255.
  moved = std::move(store);
  EXPECT_EQ(copy.find(255)->at(0), 0x55);
  EXPECT_EQ(moved.find(3)->at(0x3FFF), 0);

  // The count of arrays follows every make and drop; a moved-from or emptied store takes new
  // banks, and dropping a bank that has none changes nothing.
  BankStore empty;
  empty.drop(7);
  EXPECT_EQ(empty.size(), 0u);
  store.get_or_create(9)[1] = 2;  // NOLINT(bugprone-use-after-move): moved from, usable again
  EXPECT_EQ(store.bank_numbers(), (std::vector<std::uint8_t>{9}));
  EXPECT_EQ(empty.find(9), nullptr);
  copy.drop(3);
  copy.drop(3);
  EXPECT_EQ(copy.size(), 1u);
  copy.drop(255);
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_TRUE(copy.bank_numbers().empty());
  // Moving from an emptied store must also drop the banks the target had.
  moved = std::move(copy);
  EXPECT_EQ(moved.size(), 0u);
  EXPECT_EQ(moved.get_or_create(4)[0], 0);
  EXPECT_EQ(moved.size(), 1u);
}

// Extending the stream goes past the banks altogether, so these bytes leave no written marks by
// way of a bank write.
TEST(MemoryModel, ExtendCodeTouchesNoBank) {
  MemoryModel m;
  const std::uint8_t bytes[] = {1, 2, 3};
  mem_extend_code(m, bytes, 3);
  EXPECT_EQ(m.code.size(), 3u);
  EXPECT_EQ(m.banks.size(), 0u);
}

TEST(Emitter, AbsoluteTargetsRecordNothing) {
  Emitter e = emitter_new();
  e.section = 3;
  e.reloc_flag = 1;
  emitter_push_relocation(e, RelocTarget{RelocExpr{reloc::Absolute{}}}, 0x100);
  emitter_push_relocation(e, RelocTarget{RelocExpr{reloc::AbsoluteNamed{}}}, 0x100);
  EXPECT_TRUE(e.relocations.empty());
  e.memory.code = {0, 0};
  // The location is stored as passed, but the code offset is the stream's length at the time of
  // the call, here 2. Section and flag are taken from the emitter, so they have to be set before
  // the push.
  emitter_push_relocation(e, RelocTarget{PcRelativeReloc{"ext", 2}}, 0x102);
  ASSERT_EQ(e.relocations.size(), 1u);
  EXPECT_EQ(e.relocations[0].section, std::optional<std::uint16_t>(3));
  EXPECT_EQ(e.relocations[0].location, 0x102);
  EXPECT_EQ(e.relocations[0].code_offset, 2u);
  EXPECT_EQ(e.relocations[0].flag, 1);
}

}  // namespace
}  // namespace morvane
