// Output formats: the record one write reads (FormatInput), the OutputFormat interface,
// the list of the seven format objects, and the raw binary and Intel HEX writers.
// Format objects are immutable after construction and may be shared between threads;
// a FormatInput belongs to one write on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/image_header.hpp"
#include "assembler/test_block.hpp"
#include "context/device.hpp"
#include "context/memory_model.hpp"
#include "context/output_kind.hpp"
#include "diag/diagnostic.hpp"
#include "expr/format_context.hpp"
#include "formats/byte_sink.hpp"
#include "formats/linked_layout.hpp"
#include "objfile/build_records.hpp"
#include "support/result.hpp"

namespace morvane {

// A header setting (`sp`, `pc`) evaluated for a write: its value when it has one, and
// where the expression was written (line 0 when there was none).
struct EvaluatedSetting {
  std::optional<std::int64_t> value;
  std::string file;
  std::uint64_t line = 0;
  friend bool operator==(const EvaluatedSetting&, const EvaluatedSetting&) = default;
};

// Everything one output write reads. It borrows the memory image, the symbols and the
// warning list from the assembly (or the link) that made it, and must not outlive them.
struct FormatInput {
  EvaluatedSetting sp;
  EvaluatedSetting pc;
  const MemoryModel* memory = nullptr;
  const FormatContext* symbols = nullptr;
  Device device = Device::Zx48;  // an unknown device writes as a 48K machine
  std::string source_path;
  std::string output_path;
  const std::vector<LineRecord>* line_records = nullptr;
  const std::vector<SectionRecord>* sections = nullptr;
  const std::vector<BuildOption>* build_options = nullptr;
  const std::vector<RelocationRecord>* relocations = nullptr;  // made during emission, for the object file
  const std::vector<ObjectTest>* tests = nullptr;  // object output: the `!test` blocks, as kept there
  const ImageHeaderSettings* image_header = nullptr;  // null: every setting at its default
  std::vector<AsmDiagnostic>* warnings = nullptr;  // writers append their warnings here
  std::vector<std::uint8_t> trailing_bytes;
  SlotPages slot_pages = kDefaultSlotPages;
  std::uint64_t base_address = 0;
  std::uint64_t default_entry = 0;
  const LinkedLayout* linked_layout = nullptr;  // a link's sections and `tlx` settings; null for an assembly
  bool very_verbose = false;
  std::uint8_t bank = 0;
};

// The kind code of a format; none stands for the SLD format, which makes no image.
using OutputKindCode = std::optional<OutputKind>;

class OutputFormat {
 public:
  virtual ~OutputFormat() = default;
  virtual std::string_view name() const = 0;
  virtual std::string_view extension() const = 0;
  virtual OutputKindCode kind() const = 0;
  // Writes the whole file to the sink. Never changes the format object.
  virtual Result<void, AsmDiagnostic> write(ByteSink& sink, const FormatInput& input) const = 0;
};

// The seven formats in their fixed order: bin, hex, nex, sna, tlx, obj, sld.
std::vector<std::unique_ptr<OutputFormat>> output_format_list();
// The first format of the list whose kind is the one wanted; every kind finds one.
std::unique_ptr<OutputFormat> find_output_format(OutputKindCode kind);
// The format's name for a kind: "bin", "hex", "obj", "sna", "nex", "tlx".
std::string_view output_kind_name(OutputKind kind);

// The code stream then the trailing bytes, in one piece.
Result<void, AsmDiagnostic> write_bin(ByteSink& sink, const FormatInput& input);
// Intel HEX data records of up to 16 bytes from the low 16 bits of the base address,
// then the end-of-file record.
Result<void, AsmDiagnostic> write_intel_hex(ByteSink& sink, const FormatInput& input);

// The Fatal Error of a failed write: "cannot write `{}`: {}" located at the path.
AsmDiagnostic output_write_error(std::string_view path, std::error_code error);

}  // namespace morvane
