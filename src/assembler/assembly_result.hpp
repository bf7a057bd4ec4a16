// AssemblyResult: what an assembly leaves behind once its passes are over, apart from the
// pass itself. The output writers, the language server and the test runner read it; the
// statement cursor, conditional levels, macros and the rest of the pass state stay with the
// Assembler, which hands its finished data over by moving it (take_assembly_result), not by
// copying. One result belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembler/image_header.hpp"
#include "assembler/test_block.hpp"
#include "context/assembler_context.hpp"
#include "context/device.hpp"
#include "context/memory_model.hpp"
#include "context/output_kind.hpp"
#include "diag/diagnostic.hpp"
#include "lex/token.hpp"
#include "objfile/build_records.hpp"

namespace morvane {

// A file the assembly entered: its main file (from the text "in-memory", line 0) or a file an
// INCLUDE statement named (as shown in messages, from the file holding the statement, at the
// statement's line). `opened` is the path as resolved and opened, the same text as `path`
// unless the path is not valid UTF-8 (`path` then shows its bytes escaped).
struct EnteredFile {
  std::string path;
  std::string from;
  std::int64_t line = 0;
  std::string opened;
  friend bool operator==(const EnteredFile&, const EnteredFile&) = default;
};

// An operand of a header setting (`!nex sp`, `!sna pc`, ...) kept until every label is final.
struct DeferredOperand {
  std::vector<Token> tokens;
  std::string file;
  std::int64_t line = 0;
  std::optional<SlotPages> slot_pages;  // the palette's address mapping
};

// The header operands of the image formats, as the source or the target gave them.
struct DeferredHeaderOperands {
  std::optional<DeferredOperand> nex_sp;
  std::optional<DeferredOperand> nex_pc;
  std::optional<DeferredOperand> sna_sp;
  std::optional<DeferredOperand> sna_pc;
  std::optional<DeferredOperand> nex_palette;
};

struct AssemblyResult {
  // The image: the banked memory and the relocations emission recorded.
  MemoryModel memory;
  std::vector<RelocationRecord> relocations;
  // The symbol query view: the name tables with their definition and reference sites, and
  // the position and pages the assembly ended at.
  AssemblerContext symbols;
  std::vector<SectionRecord> sections;
  std::vector<LineRecord> line_records;
  std::vector<BuildOption> build_options;
  ImageHeaderSettings image_header;
  DeferredHeaderOperands header_operands;
  std::vector<RunnableTest> tests;       // the `!test` blocks with their steps resolved
  std::vector<ObjectTest> object_tests;  // object builds: the blocks as the object file keeps them
  std::vector<AsmDiagnostic> warnings;   // writers append theirs here
  std::vector<AsmDiagnostic> errors;
  std::vector<EnteredFile> entered_files;  // the one list, in the order entered, the main file first
  std::vector<std::string> macro_names;    // sorted

  // The settings the outputs are written with, as the source left them.
  SelectedDevice device;
  OutputKind output_kind = OutputKind::Bin;
  std::string source_path;
  std::string labels_path;
  std::string sld_path;
  std::string reloc_path;
  std::string report_path;
  bool very_verbose = false;
  bool gc_modules = false;
  bool gc_libraries = false;

  // What the test runner leaves.
  std::uint64_t tests_passed = 0;
  std::uint64_t tests_failed = 0;
  std::vector<AsmDiagnostic> test_failures;
};

}  // namespace morvane
