// The records a build leaves for its output writers, whichever made them: an assembly fills
// them as its passes run, a link from the objects it placed. The SLD writer reads the line
// records, the object writer the sections and the build options, the same shapes either way.
// Plain values.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "objfile/object_codes.hpp"
#include "support/shared_text.hpp"

namespace morvane {

// What a line record stands for; the SLD file writes T, L, Z and K for them.
enum class SldRecordKind : std::uint8_t { Statement = 0, Label = 1, Device = 2, Annotation = 3 };

// One record for the SLD file and object output: a statement that emitted code (kind
// Statement), a module marker (Label, data ",,,+module"/",,,+endmod") or an `!assert`,
// `!debug` or `!watch` annotation (Annotation, data the annotation text). A link makes its
// statement and annotation records from the placed objects' lines and annotations.
struct LineRecord {
  // The records of one file share its name: a copy costs a count, not an allocation.
  SharedText file;
  SharedText definition_file;
  std::int64_t line = 0;
  std::int64_t definition_line = 0;
  std::int64_t address = 0;
  std::int64_t page = 0;  // the page the SLD file shows; -1 for none
  std::optional<std::uint16_t> section;
  // SLD fields (the SLD directives fill them for markers and annotations).
  std::string data;
  std::uint64_t column_start = 0;  // 0: no column recorded
  std::uint64_t column_end = 0;
  std::uint64_t definition_column_start = 0;
  std::uint64_t definition_column_end = 0;
  SldRecordKind kind = SldRecordKind::Statement;
  friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

// How a section is placed (PlacementKind) comes from the object container's codes:
// FixedPage is `page=`, Region `region=`, FixedAddress `at=`, DefaultWindow `default`.

// A run of reserved bytes in a section's content: no bytes are written for it.
struct ReservedRun {
  std::uint64_t offset = 0;  // from the start of the section's content
  std::uint64_t length = 0;
};

// One SECTION of an assembly. The SECTION directive fills the attributes.
struct SectionRecord {
  std::string name;
  std::uint32_t flags = 0;
  std::uint16_t page = 0;
  std::uint16_t address = 0;
  std::uint8_t align_exponent = 0;
  std::uint8_t window = 255;
  PlacementKind placement = PlacementKind::Anywhere;
  std::string region;
  std::int64_t start_address = 0;
  std::int64_t end_address = 0;
  std::int64_t start_emit = 0;
  std::int64_t end_emit = 0;
  // Object output: the runs of reserved bytes, set by the decide pass when it lays the
  // sections out.
  std::vector<ReservedRun> reserved_runs;
};

// An image-header option the source recorded (`!nex`, `!tlx`, the tests' start label), as
// its tag (objfile/build_option_tags.hpp) and bytes: what the assembler records, the object
// file carries and the linker reads back.
struct BuildOption {
  std::uint16_t tag = 0;
  std::vector<std::uint8_t> bytes;  // at most 65535
  friend bool operator==(const BuildOption&, const BuildOption&) = default;
};

}  // namespace morvane
