// The tlx writer over a linked layout: exact bytes of the header, region table, relocation
// table, body, trailing bytes and footer; banked pages; relocations; the entry and base; and
// every field that would not fit its width refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "formats/tlx_writer.hpp"

namespace morvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes counting up from `first`, so that misplaced data shows.
Bytes ramp(std::size_t n, std::uint8_t first = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

struct RegionRow {
  std::uint8_t kind;
  std::uint32_t data_length, size, address;
};

struct Header {
  std::uint8_t kind = 3;
  std::uint8_t fixed = 2;
  std::uint32_t entry = 0, base = 0;
  std::uint8_t page = 255;
};

// The whole file as the format lays it out, the size field computed from the parts.
Bytes tlx_file(const Header& h, std::initializer_list<RegionRow> regions,
               std::initializer_list<std::uint32_t> relocs, const Bytes& body, const Bytes& trailing = {}) {
  Bytes out = {'T', 'L', 'X', 0, 3, h.kind, h.fixed};
  put16(out, static_cast<std::uint32_t>(17 + 7 * regions.size() + 2 * relocs.size() + body.size()));
  put16(out, h.entry);
  put16(out, h.base);
  out.push_back(h.page);
  out.push_back(static_cast<std::uint8_t>(regions.size()));
  put16(out, static_cast<std::uint32_t>(relocs.size()));
  for (const RegionRow& r : regions) {
    out.push_back(r.kind);
    put16(out, r.data_length);
    put16(out, r.size);
    put16(out, r.address);
  }
  for (std::uint32_t offset : relocs) put16(out, offset);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), trailing.begin(), trailing.end());
  out.insert(out.end(), {'T', 'L', 'X', 0, 0xFF});
  return out;
}

struct TlxCase {
  std::vector<Bytes> contents;  // kept apart, as the settled link keeps its sections' bytes
  LinkedLayout layout;
  FormatInput input;

  TlxCase() { input.output_path = "game.tlx"; }

  // A section placed at an address, as every section that is not banked is.
  LinkedSection& fixed(const char* name, std::uint16_t address, Bytes content) {
    LinkedSection& s = add(name, std::move(content));
    s.load_address = s.run_address = address;
    return s;
  }
  // A section placed by page, with a window address or without one.
  LinkedSection& banked(const char* name, std::uint16_t page, std::uint32_t page_offset, Bytes content,
                        std::optional<std::uint16_t> window = std::nullopt) {
    LinkedSection& s = add(name, std::move(content));
    s.banked = true;
    s.page = page;
    s.page_offset = page_offset;
    if (window) s.load_address = s.run_address = static_cast<std::uint16_t>(*window + page_offset);
    return s;
  }
  Result<Bytes, AsmDiagnostic> write() {
    input.linked_layout = &layout;
    MemorySink sink;
    auto written = write_tlx(sink, input);
    if (!written) return Err{std::move(written).error()};
    return sink.take();
  }
  Bytes write_ok() {
    auto bytes = write();
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
    return bytes.ok() ? *bytes : Bytes{};
  }
  std::string write_error() {
    auto bytes = write();
    if (bytes.ok()) return "written";
    const AsmDiagnostic& d = bytes.error();
    std::string text = fmt::format("{}{:04}: {}", severity_letter(d.severity), d.code, d.message);
    if (d.help) text += " (help: " + *d.help + ")";
    if (!d.file.empty() || d.has_line()) text += " at a position";
    return text;
  }

 private:
  LinkedSection& add(const char* name, Bytes content) {
    contents.reserve(64);  // the spans below must stay put
    contents.push_back(std::move(content));
    LinkedSection s;
    s.name = name;
    s.content = contents.back();
    s.size = static_cast<std::uint32_t>(contents.back().size());
    layout.sections.push_back(std::move(s));
    return layout.sections.back();
  }
};

TEST(TlxWriter, OneCodeSectionWithoutSettings) {
  TlxCase c;
  c.fixed("code", 0x8000, ramp(100));
  c.input.trailing_bytes = {0xAA, 0xBB};
  // No entry anywhere: 0, which no region holds, so the base is the lowest address.
  EXPECT_EQ(c.write_ok(),
            tlx_file({.entry = 0, .base = 0x8000}, {{0, 100, 100, 0x8000}}, {}, ramp(100), {0xAA, 0xBB}));
  EXPECT_EQ(c.write_ok()[7], 124);  // the size field: 17 + 7 + 100, trailing bytes and footer not counted

  c.input.pc.value = 0x8010;
  EXPECT_EQ(c.write_ok(), tlx_file({.entry = 0x8010, .base = 0x8000}, {{0, 100, 100, 0x8000}}, {}, ramp(100),
                                   {0xAA, 0xBB}));
}

TEST(TlxWriter, SettingsAndRegionKinds) {
  TlxCase c;
  c.layout.tlx.kind = 0;
  c.layout.tlx.page = 5;
  c.fixed("code", 0x6000, ramp(4));
  c.fixed("data", 0x7000, ramp(3, 0x40)).writable = true;
  LinkedSection& bss = c.fixed("bss", 0x7100, {});
  bss.zero_fill = true;
  bss.size = 0x200;
  c.input.pc.value = 0x7001;  // in `data`: the base is that region's address
  EXPECT_EQ(c.write_ok(), tlx_file({.kind = 0, .entry = 0x7001, .base = 0x7000, .page = 5},
                                   {{0, 4, 4, 0x6000}, {1, 3, 3, 0x7000}, {2, 0, 0x200, 0x7100}}, {},
                                   {1, 2, 3, 4, 0x40, 0x41, 0x42}));
}

TEST(TlxWriter, BankedSectionsMakeOneRegionPerPageAfterTheOthers) {
  TlxCase c;
  c.banked("far_a", 30, 0, {0x30}, 0xC000);
  c.banked("page_a", 20, 200, ramp(50, 0x80), 0xC000);
  c.fixed("code", 0x8000, {0xC9});
  c.banked("page_b", 20, 0, ramp(100), 0xC000);
  LinkedSection& tail = c.banked("page_tail", 20, 300, {}, 0xC000);
  tail.zero_fill = true;
  tail.size = 20;

  Bytes page20(250, 0);
  std::copy_n(ramp(100).begin(), 100, page20.begin());
  std::copy_n(ramp(50, 0x80).begin(), 50, page20.begin() + 200);
  Bytes body = {0xC9};
  body.insert(body.end(), page20.begin(), page20.end());
  body.push_back(0x30);
  // Page 20: data from offset 0 to the end of the last bytes (250), size to the end of the
  // zero-fill section (320), at the address of the section at the lowest offset.
  EXPECT_EQ(c.write_ok(), tlx_file({.entry = 0, .base = 0x8000},
                                   {{0, 1, 1, 0x8000}, {3, 250, 320, 0xC000}, {3, 1, 1, 0xC000}}, {}, body));
}

TEST(TlxWriter, ABankedSectionWithoutWindowHasNoAddress) {
  TlxCase c;
  c.fixed("code", 0x8000, {0xC9});
  c.banked("level3", 42, 0, {1, 2});
  EXPECT_EQ(c.write_error(),
            "E1234: `level3` is in page 42 with no `window=`, and an `tlx` region needs an address");
}

TEST(TlxWriter, RelocatableImageListsTheWordsInsideItsRange) {
  TlxCase c;
  c.layout.tlx.relocatable = true;
  Bytes code(16, 0);
  code[2] = 0x04, code[3] = 0x80;  // $8004: inside the image
  code[6] = 0x38, code[7] = 0x00;  // $0038: below it
  code[14] = 0x10, code[15] = 0x80;
  LinkedSection& first = c.fixed("code", 0x8000, code);
  first.relocations = {{2, kLinkedRelocAbs16}, {6, kLinkedRelocAbs16}, {14, 1}, {15, kLinkedRelocAbs16}};
  // The second section's words sit after the first's 16 bytes in the body; a zero-fill
  // section adds nothing there, and banked sections are never listed.
  c.fixed("more", 0x8010, {0x00, 0x0F, 0x80, 0x12, 0x80}).relocations = {{1, kLinkedRelocAbs16},
                                                                         {3, kLinkedRelocAbs16}};
  LinkedSection& bss = c.fixed("bss", 0x8015, {});
  bss.zero_fill = true;
  bss.size = 11;  // the range ends at $8020
  c.banked("far", 20, 0, {0x00, 0x80}, 0xC000).relocations = {{0, kLinkedRelocAbs16}};

  Bytes body = code;
  body.insert(body.end(), {0x00, 0x0F, 0x80, 0x12, 0x80, 0x00, 0x80});
  // Offset 14 is not Abs16; offset 15 straddles the end of the section; $8012 at 16 + 3 is
  // listed, and so is $800F at 16 + 1.
  EXPECT_EQ(c.write_ok(),
            tlx_file({.fixed = 1, .entry = 0, .base = 0x8000},
                     {{0, 16, 16, 0x8000}, {0, 5, 5, 0x8010}, {2, 0, 11, 0x8015}, {3, 2, 2, 0xC000}},
                     {2, 17, 19}, body));

  // Without the flag the same image lists nothing.
  c.layout.tlx.relocatable = false;
  const Bytes fixed_file = c.write_ok();
  EXPECT_EQ(fixed_file[6], 2);
  EXPECT_EQ(fixed_file[15], 0);
  EXPECT_EQ(fixed_file[16], 0);
}

TEST(TlxWriter, EntryLabelAndBase) {
  TlxCase c;
  c.fixed("code", 0x8000, ramp(16));
  c.fixed("more", 0x9000, ramp(16));
  c.banked("far", 20, 0, ramp(16), 0xA000);
  c.layout.tlx.entry = "start";
  std::optional<std::uint16_t> start;
  c.layout.symbol_location = [&](std::string_view name) { return name == "start" ? start : std::nullopt; };
  c.input.pc.value = 0x9004;
  const struct {
    std::optional<std::uint16_t> label;
    std::uint32_t entry, base;
  } cases[] = {
      {0x9008, 0x9008, 0x9000},  // the label wins over pc
      {0x8000, 0x8000, 0x8000},
      {0xA004, 0xA004, 0x8000},        // only in a banked region: the lowest address
      {std::nullopt, 0x9004, 0x9000},  // not found: pc
  };
  for (const auto& e : cases) {
    start = e.label;
    const Bytes file = c.write_ok();
    ASSERT_GE(file.size(), 13u);
    EXPECT_EQ(file[9] | (file[10] << 8), static_cast<int>(e.entry));
    EXPECT_EQ(file[11] | (file[12] << 8), static_cast<int>(e.base));
  }
}

// Every field of the header and the tables is checked against its width, never cut down.
TEST(TlxWriter, AFieldThatDoesNotFitItsWidthIsAnError) {
  {
    TlxCase c;
    LinkedSection& bss = c.fixed("bss", 0x0000, {});
    bss.zero_fill = true;
    bss.size = 0x10000;
    EXPECT_EQ(c.write_error(),
              "E1240: `tlx region size` 65536 out of range 0..65535 (help: the region of section `bss`)");
  }
  {
    TlxCase c;
    c.fixed("code", 0x0000, Bytes(0x10001, 0));
    EXPECT_EQ(
        c.write_error(),
        "E1240: `tlx region data length` 65537 out of range 0..65535 (help: the region of section `code`)");
  }
  {
    // A page offset far from the others would need a region larger than the field holds;
    // it is refused before any of it is laid out.
    TlxCase c;
    c.banked("low", 20, 0, {1}, 0xC000);
    c.banked("high", 20, 0xFFFFFF00u, {2}, 0xC000);
    EXPECT_EQ(c.write_error(),
              "E1240: `tlx region data length` 4294967041 out of range 0..65535 "
              "(help: the region of page 20)");
  }
  {
    TlxCase c;
    for (int i = 0; i < 256; ++i) c.fixed("s", static_cast<std::uint16_t>(i), {0});
    EXPECT_EQ(c.write_error(), "E1240: `tlx region count` 256 out of range 0..255");
    c.layout.sections.pop_back();
    EXPECT_EQ(c.write_ok()[14], 255);
  }
  for (std::size_t second : {25504u, 25505u}) {
    // 17 + 2 x 7 + 40000 + 25504 = 65535, the largest size the field holds.
    TlxCase c;
    c.fixed("a", 0x0000, Bytes(40000, 0));
    c.fixed("b", 0x9C40, Bytes(second, 0));
    if (second == 25504u) {
      const Bytes file = c.write_ok();
      EXPECT_EQ(file[7] | (file[8] << 8), 65535);
    } else {
      EXPECT_EQ(c.write_error(), "E1240: `tlx image size` 65536 out of range 0..65535");
    }
  }
  for (std::int64_t pc : {std::int64_t{0x10000}, std::int64_t{-1}}) {
    TlxCase c;
    c.fixed("code", 0x8000, {0xC9});
    c.input.pc.value = pc;
    EXPECT_EQ(c.write_error(), fmt::format("E1240: `tlx entry` {} out of range 0..65535", pc));
  }
}

TEST(TlxWriter, IsTheTlxFormatOfTheListAndNeedsALink) {
  auto format = find_output_format(OutputKind::Tlx);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->name(), "tlx");
  EXPECT_EQ(format->extension(), "tlx");

  TlxCase c;
  c.fixed("code", 0x8000, {0xC9});
  c.input.linked_layout = &c.layout;
  MemorySink sink;
  ASSERT_TRUE(format->write(sink, c.input).ok());
  EXPECT_EQ(sink.bytes(), tlx_file({.base = 0x8000}, {{0, 1, 1, 0x8000}}, {}, {0xC9}));

  FormatInput assembly;
  assembly.output_path = "game.tlx";
  auto refused = format->write(sink, assembly);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, 1215u);
}

TEST(TlxWriter, AFailingSinkIsAFatalErrorAtTheOutputPath) {
  class FailingSink final : public ByteSink {
   public:
    std::error_code write_bytes(std::span<const std::uint8_t>) override { return fail(); }
    std::error_code write_text(std::string_view) override { return fail(); }

   private:
    static std::error_code fail() { return std::make_error_code(std::errc::no_space_on_device); }
  };
  TlxCase c;
  c.fixed("code", 0x8000, {0xC9});
  c.input.linked_layout = &c.layout;
  FailingSink sink;
  auto result = write_tlx(sink, c.input);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().severity, Severity::FatalError);
  EXPECT_EQ(result.error().file, "game.tlx");
  EXPECT_EQ(result.error().message.rfind("cannot write `game.tlx`: ", 0), 0u) << result.error().message;
}

}  // namespace
}  // namespace morvane
