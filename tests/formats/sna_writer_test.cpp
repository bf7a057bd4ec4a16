// The SNA writer: 48K and 128K files with their registers, RAM placement, port $7FFD
// byte and bank order; the refused settings; and every written file read back by an
// independent reader (snapdump from the FUSE utilities) when it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/sna_writer.hpp"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The header is 27 bytes and RAM follows it in 16 KB units. A 48K file is therefore 27 + 3 x 16384
// = 49179 bytes, and a 128K file 27 + 8 x 16384 + 4 = 131103, or one bank more when bank 5 or 2 is
// paged in.
constexpr std::size_t kHeader = 27;
constexpr std::size_t kBank = 16384;

// Emits bytes at an address as the emit pass does: into the banks and the code stream.
void emit(MemoryModel& memory, std::int64_t address, const Bytes& bytes,
          const SlotPages& pages = kDefaultSlotPages) {
  // Only the first call sets the origin. `SnaCase::write` passes it on as the default entry, so
  // the first block a test emits decides where the program starts unless `pc` is set.
  if (memory.code.empty()) memory.origin = static_cast<std::uint16_t>(address);
  // Set on every call, so each one begins a block of its own at the given address.
  memory.emit_address = address;
  (void)mem_emit_bytes(memory, bytes, pages);
}

// Holds everything one snapshot needs. A test emits into `memory`, changes `settings` or `input`,
// and then calls `write()` for the result or `write_ok()` when success is expected.
struct SnaCase {
  MemoryModel memory;
  ImageHeaderSettings settings;
  FormatInput input;

  explicit SnaCase(Device device = Device::Zx48) {
    input.device = device;
    input.source_path = "game.asm";
    input.output_path = "game.sna";
  }
  Result<Bytes, AsmDiagnostic> write() {
    // The pointers and the default entry are filled in here, not in the constructor, because the
    // origin is known only once the test has emitted its bytes.
    input.memory = &memory;
    input.image_header = &settings;
    input.default_entry = memory.origin;
    MemorySink sink;
    auto written = write_sna(sink, input);
    if (!written) return Err{std::move(written).error()};
    return sink.take();
  }
  // Turns a failed write into a recorded test failure that carries the diagnostic's message, and
  // returns an empty vector.
  Bytes write_ok() {
    auto bytes = write();
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
    return bytes.ok() ? *bytes : Bytes{};
  }
};

Bytes header_of(const Bytes& file) { return Bytes(file.begin(), file.begin() + kHeader); }
// Valid for 48K files and addresses from $4000 up, where RAM is one unbroken run after the header:
// $8000 is at 27 + $4000 = 16411. The 128K tests go through `split_128k` instead.
std::uint8_t ram_at(const Bytes& file, std::uint32_t address) { return file[kHeader + address - 0x4000]; }

// A snapshot sets only SP (low byte first), interrupt mode 1 and the border; every other register
// byte is expected to be zero.
Bytes expected_header(std::uint16_t sp, std::uint8_t border) {
  Bytes h(kHeader, 0);
  h[23] = static_cast<std::uint8_t>(sp & 0xFF);
  h[24] = static_cast<std::uint8_t>(sp >> 8);
  h[25] = 1;
  h[26] = border;
  return h;
}

TEST(SnaWriter, Snapshot48kOfCodeAt8000) {
  SnaCase c;
  // Neither `sp` nor `pc` is set, so this case covers the defaults: entry at the origin $8000, SP
  // at $FFFE and border 7.
  emit(c.memory, 0x8000, {0x3E, 0x05, 0xC9});
  const Bytes file = c.write_ok();
  ASSERT_EQ(file.size(), 49179u);
  EXPECT_EQ(header_of(file), expected_header(0xFFFE, 7));
  EXPECT_EQ((Bytes{ram_at(file, 0x8000), ram_at(file, 0x8001), ram_at(file, 0x8002)}),
            (Bytes{0x3E, 0x05, 0xC9}));
  // The start address waits on the stack.
  EXPECT_EQ((Bytes{ram_at(file, 0xFFFE), ram_at(file, 0xFFFF)}), (Bytes{0x00, 0x80}));
}

// Each ORG block keeps its own address; copying the code stream from the first origin
// would put the second block straight after the first.
TEST(SnaWriter, Snapshot48kKeepsSeparateOrgBlocksAtTheirAddresses) {
  SnaCase c;
  emit(c.memory, 0x8000, {0x11, 0x22});
  emit(c.memory, 0x9000, {0x33, 0x44});
  // Lies below the first origin, so an image built upwards from that origin could not hold it.
  emit(c.memory, 0x6000, {0x55});
  c.settings.border = 2;
  c.input.trailing_bytes = {0xEE};
  const Bytes file = c.write_ok();
  // 49179 bytes of snapshot plus the one trailing byte, which goes after the RAM image.
  ASSERT_EQ(file.size(), 49180u);
  EXPECT_EQ(file.back(), 0xEE);
  EXPECT_EQ(file[26], 2);
  // The zero at $8002 shows that the gap between blocks stays empty.
  EXPECT_EQ((Bytes{ram_at(file, 0x8000), ram_at(file, 0x8001), ram_at(file, 0x8002)}),
            (Bytes{0x11, 0x22, 0x00}));
  EXPECT_EQ((Bytes{ram_at(file, 0x9000), ram_at(file, 0x9001)}), (Bytes{0x33, 0x44}));
  EXPECT_EQ(ram_at(file, 0x6000), 0x55);
}

TEST(SnaWriter, Snapshot48kDropsBytesBelowRam) {
  SnaCase c;
  // 512 bytes from $3F00 straddle the start of RAM: the first 256 fall below $4000 and `code[256]`
  // is the first one kept.
  Bytes code(512);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i + 1);
  emit(c.memory, 0x3F00, code);
  // Without this the entry would be the origin, $3F00, which is outside RAM.
  c.input.pc = EvaluatedSetting{0x4000, "game.asm", 2};
  const Bytes file = c.write_ok();
  EXPECT_EQ(ram_at(file, 0x4000), code[256]);
  EXPECT_EQ(ram_at(file, 0x40FF), code[511]);
  EXPECT_EQ(ram_at(file, 0x4100), 0);
}

TEST(SnaWriter, StackPointerLimitsOf48k) {
  {
    SnaCase c;
    emit(c.memory, 0x8000, {0xC9});
    // The lowest accepted value. The start address $8000 then fills the first two bytes of the RAM
    // image, and the header still says $4000.
    c.input.sp = EvaluatedSetting{0x4000, "game.asm", 1};
    const Bytes file = c.write_ok();
    EXPECT_EQ((Bytes{file[kHeader], file[kHeader + 1]}), (Bytes{0x00, 0x80}));
    EXPECT_EQ((Bytes{file[23], file[24]}), (Bytes{0x00, 0x40}));
  }
  // The word at SP has to lie wholly in RAM: at $FFFF its second byte would pass the top of
  // memory, and $3FFE is below $4000. Both ends give the same message.
  for (const std::int64_t sp : {0xFFFF, 0x3FFE}) {
    SnaCase c;
    emit(c.memory, 0x8000, {0xC9});
    c.input.sp = EvaluatedSetting{sp, "game.asm", 1};
    auto r = c.write();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "48K SNA: stack pointer below $4000");
    EXPECT_EQ(r.error().severity, Severity::FatalError);
    // The error is placed at the output file, although the setting came from game.asm.
    EXPECT_EQ(r.error().file, "game.sna");
  }
}

TEST(SnaWriter, RefusedSettingsAndDevice) {
  struct Case {
    EvaluatedSetting sp;
    EvaluatedSetting pc;
    Device device;
    std::string message;
  };
  // An empty setting means that the source gave none. The last case has a bad `sp`, a bad `pc` and
  // a wrong device at once, and expects the device message, which fixes the order of the checks.
  const Case cases[] = {
      {{}, {0x3000, "game.asm", 9}, Device::Zx48, "invalid address $3000"},
      {{0x10000, "game.asm", 3}, {}, Device::Zx48, "invalid address $10000"},
      {{-1, "game.asm", 3}, {}, Device::Zx128, "invalid address -$0001"},
      {{0x10000, "game.asm", 3},
       {0x3000, "game.asm", 9},
       Device::Generic,
       "`sna` output describes a Spectrum, and the device is `generic`"},
  };
  for (const Case& k : cases) {
    SnaCase c(k.device);
    emit(c.memory, 0x8000, {0xC9});
    c.input.sp = k.sp;
    c.input.pc = k.pc;
    auto r = c.write();
    ASSERT_FALSE(r.ok()) << k.message;
    EXPECT_EQ(r.error().message, k.message);
  }
  // Repeats the first case to check the position: a refused address points at the source line of
  // its own setting, unlike the stack limit error above.
  SnaCase c;
  emit(c.memory, 0x8000, {0xC9});
  c.input.pc = EvaluatedSetting{0x3000, "game.asm", 9};
  auto r = c.write();
  EXPECT_EQ(r.error().file, "game.asm");
  EXPECT_EQ(r.error().line, 9);
  EXPECT_EQ(r.error().column, 0u);
  EXPECT_EQ(r.error().code, 1082u);
}

// Splits a 128K file into its banks by the layout: 5, 2, the paged bank, four bytes,
// then the rest in ascending order.
struct Split128 {
  // Keyed by bank, so when the paged bank is 5 or 2 its second copy replaces the first; `order`
  // still lists both.
  std::map<int, Bytes> banks;
  std::array<std::uint8_t, 4> state{};
  std::vector<int> order;
};
Split128 split_128k(const Bytes& file) {
  Split128 s;
  // Read ahead of the split because the layout depends on it. The port byte is the third of the
  // four bytes after the first three banks, at 27 + 49152 + 2 = 49181, and its low three bits
  // select the bank.
  const int paged = file[kHeader + 3 * kBank + 2] & 7;
  std::size_t at = kHeader;
  for (int bank : {5, 2, paged}) {
    s.banks[bank] = Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + kBank));
    s.order.push_back(bank);
    at += kBank;
  }
  std::copy(file.begin() + static_cast<std::ptrdiff_t>(at),
            file.begin() + static_cast<std::ptrdiff_t>(at + 4), s.state.begin());
  at += 4;
  for (int bank = 0; bank < 8; ++bank) {
    // Skips what the first part already held. That leaves five banks as a rule, but six when the
    // paged bank is 5 or 2.
    if (bank == 5 || bank == 2 || bank == paged) continue;
    s.banks[bank] = Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + kBank));
    s.order.push_back(bank);
    at += kBank;
  }
  return s;
}

TEST(SnaWriter, Snapshot128kWithBank0Paged) {
  SnaCase c(Device::Zx128);
  Bytes code(kBank);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7 + 1);
  emit(c.memory, 0x8000, code);
  SlotPages paged3 = kDefaultSlotPages;
  // 8 KB pages 6 and 7 are the two halves of bank 3, so the byte emitted at $C000 goes there and
  // not into bank 0.
  paged3[6] = 6;
  paged3[7] = 7;
  emit(c.memory, 0xC000, {0x33}, paged3);
  c.input.bank = 0;
  c.input.pc = EvaluatedSetting{0x8000, "game.asm", 1};
  c.input.sp = EvaluatedSetting{0x5FF0, "game.asm", 1};
  const Bytes file = c.write_ok();
  ASSERT_EQ(file.size(), 131103u);
  EXPECT_EQ(header_of(file), expected_header(0x5FF0, 7));
  const Split128 s = split_128k(file);
  EXPECT_EQ(s.order, (std::vector<int>{5, 2, 0, 1, 3, 4, 6, 7}));
  // Start address $8000 low byte first, then the port byte $10 with bank 0 in its low bits, then a
  // zero.
  EXPECT_EQ(s.state, (std::array<std::uint8_t, 4>{0x00, 0x80, 0x10, 0x00}));
  EXPECT_EQ(s.banks.at(2), code);
  EXPECT_EQ(s.banks.at(3)[0], 0x33);
  // SP is $5FF0, inside bank 5, so an all-zero bank also proves that a 128K file does not put the
  // start address on the stack.
  EXPECT_EQ(s.banks.at(5), Bytes(kBank, 0));
  EXPECT_EQ(s.banks.at(0), Bytes(kBank, 0));
}

TEST(SnaWriter, Snapshot128kWithBank5PagedWritesItTwice) {
  SnaCase c(Device::Zx128);
  emit(c.memory, 0x4000, {0x55});
  c.input.bank = 5;
  c.input.pc = EvaluatedSetting{0x4000, "game.asm", 1};
  const Bytes file = c.write_ok();
  // One bank more than the usual size: 131103 + 16384.
  ASSERT_EQ(file.size(), 147487u);
  EXPECT_EQ(file[kHeader], 0x55);
  // The third block is the bank seen at $C000, here a second copy of bank 5.
  EXPECT_EQ(file[kHeader + 2 * kBank], 0x55);
  EXPECT_EQ(file[kHeader + 3 * kBank + 2], 0x15);
  EXPECT_EQ(split_128k(file).order, (std::vector<int>{5, 2, 5, 0, 1, 3, 4, 6, 7}));
}

// A paged bank that nothing was written to takes the $C000 window of a code stream
// that runs in address order over it.
TEST(SnaWriter, Snapshot128kPagedBankFromTheCodeWindow) {
  SnaCase c(Device::Zx128);
  Bytes code(0x8000, 0);
  code[0x4000] = 0xAB;  // $C000
  // Emitted with the default pages, so the half from $C000 on lands in bank 0 and bank 3 stays
  // unwritten.
  emit(c.memory, 0x8000, code);
  c.input.bank = 3;
  c.input.pc = EvaluatedSetting{0x8000, "game.asm", 1};
  const Split128 s = split_128k(c.write_ok());
  EXPECT_EQ(s.banks.at(3)[0], 0xAB);
  EXPECT_EQ(s.banks.at(0)[0], 0xAB);  // where the bytes were written
  EXPECT_EQ(s.state[2], 0x13);
}

TEST(SnaWriter, HeaderFieldOrder) {
  // The word registers get different high and low bytes, so a swapped pair or a shifted field
  // shows up in the checks.
  SnaHeader h;
  h.i = 0x3F;
  h.hl_alt = 0x0102;
  h.af_alt = 0x0708;
  h.ix = 0x1718;
  h.iff2 = 4;
  h.r = 0x20;
  h.af = 0x2122;
  h.sp = 0x2324;
  h.interrupt_mode = 2;
  h.border = 5;
  const auto bytes = sna_header_field(h);
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ((Bytes{bytes[1], bytes[2]}), (Bytes{0x02, 0x01}));
  EXPECT_EQ((Bytes{bytes[7], bytes[8]}), (Bytes{0x08, 0x07}));
  EXPECT_EQ((Bytes{bytes[17], bytes[18]}), (Bytes{0x18, 0x17}));
  EXPECT_EQ((Bytes{bytes[19], bytes[20], bytes[21], bytes[22], bytes[23], bytes[24], bytes[25], bytes[26]}),
            (Bytes{4, 0x20, 0x22, 0x21, 0x24, 0x23, 2, 5}));
}

// ---- Read back by snapdump -------------------------------------------------------------------

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty result makes every `field` lookup return an empty string, so the comparisons fail and
  // nothing crashes.
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

std::string field(const std::string& dump, const std::string& name) {
  // The leading newline ties the name to the start of a line, so `SP:` cannot match inside another
  // label. A line `PC: 0x8000` gives `0x8000`, with the padding skipped.
  const auto at = dump.find("\n" + name);
  if (at == std::string::npos) return "";
  const auto start = dump.find_first_not_of(' ', at + 1 + name.size());
  return dump.substr(start, dump.find('\n', start) - start);
}

TEST(SnaSnapdump, WrittenSnapshotsReadBackWithTheirRegisters) {
  if (std::system("command -v snapdump >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "snapdump (fuse-emulator-utils) is not installed; skipping the independent read-back";
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path folder = fs::temp_directory_path() / ("morvane_sna_" + std::to_string(::getpid()));
  fs::create_directories(folder);

  struct Case {
    Device device;
    std::uint8_t bank;
    std::int64_t sp;
    std::int64_t pc;
    std::uint8_t border;
    std::string pc_text, sp_text, paging;
  };
  const Case cases[] = {
      {Device::Zx48, 0, 0xFFFE, 0x8000, 7, "0x8000", "0xFFFE", ""},
      {Device::Zx48, 0, 0x6000, 0x9000, 1, "0x9000", "0x6000", ""},
      {Device::Zx128, 0, 0x5FF0, 0x8000, 2, "0x8000", "0x5FF0", "0x10"},
      {Device::Zx128, 5, 0xBFF0, 0xC000, 4, "0xC000", "0xBFF0", "0x15"},
  };
  int index = 0;
  for (const Case& k : cases) {
    SnaCase c(k.device);
    emit(c.memory, 0x8000, {0xF3, 0x76});
    emit(c.memory, 0x9000, {0x76});
    c.settings.border = k.border;
    c.input.bank = k.bank;
    c.input.sp = EvaluatedSetting{k.sp, "game.asm", 1};
    c.input.pc = EvaluatedSetting{k.pc, "game.asm", 2};
    const Bytes file = c.write_ok();
    const fs::path path = folder / ("case" + std::to_string(index++) + ".sna");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Error output is captured too, so the trace below shows why the tool rejected a file.
    const std::string dump = run_capture("snapdump " + path.string() + " 2>&1");
    SCOPED_TRACE(dump);
    EXPECT_EQ(field(dump, "PC:"), k.pc_text);
    EXPECT_EQ(field(dump, "IM:"), "1");
    EXPECT_EQ(field(dump, "ULA:"), fmt::format("{:02X}", k.border));
    if (k.device == Device::Zx48) {
      // Starting the 48K snapshot pops the start address, so SP rises by two.
      EXPECT_EQ(field(dump, "SP:"), fmt::format("0x{:04X}", (k.sp + 2) & 0xFFFF));
    } else {
      EXPECT_EQ(field(dump, "SP:"), k.sp_text);
      EXPECT_EQ(field(dump, "128 mem:"), k.paging);
    }
  }
  // The loop uses only non-fatal checks, so a mismatch does not skip this cleanup.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace morvane
