/*
 * Turns free writer functions into OutputFormat objects, so a caller can choose a writer by kind
 * and run it through one interface. The list builds a fresh object for each format, and the lookup
 * searches such a list and hands one object over to its caller. A write then goes through the
 * stored function pointer, and the writer's result comes back unchanged.
 */
#include "formats/output_format.hpp"

#include <array>

#include <fmt/core.h>

#include "formats/nex_writer.hpp"
#include "formats/object_writer.hpp"
#include "formats/sld_writer.hpp"
#include "formats/sna_writer.hpp"
#include "formats/tlx_writer.hpp"

namespace morvane {

namespace {

// A format whose writer is a plain function.
class FunctionFormat final : public OutputFormat {
 public:
  using WriteFunction = Result<void, AsmDiagnostic> (*)(ByteSink&, const FormatInput&);
  FunctionFormat(std::string_view name, std::string_view extension, OutputKindCode kind, WriteFunction write)
      : name_(name), extension_(extension), kind_(kind), write_(write) {}
  std::string_view name() const override { return name_; }
  std::string_view extension() const override { return extension_; }
  OutputKindCode kind() const override { return kind_; }
  Result<void, AsmDiagnostic> write(ByteSink& sink, const FormatInput& input) const override {
    return write_(sink, input);
  }

 private:
  // Views, not copies: the text must outlive the object, which the string literals in the list do.
  std::string_view name_;
  std::string_view extension_;
  OutputKindCode kind_;
  WriteFunction write_;
};

}  // namespace

std::vector<std::unique_ptr<OutputFormat>> output_format_list() {
  std::vector<std::unique_ptr<OutputFormat>> list;
  list.reserve(7);
  list.push_back(std::make_unique<FunctionFormat>("bin", "bin", OutputKind::Bin, &write_bin));
  list.push_back(std::make_unique<FunctionFormat>("hex", "hex", OutputKind::Hex, &write_intel_hex));
  list.push_back(std::make_unique<FunctionFormat>("nex", "nex", OutputKind::Nex, &write_nex));
  list.push_back(std::make_unique<FunctionFormat>("sna", "sna", OutputKind::Sna, &write_sna));
  list.push_back(std::make_unique<FunctionFormat>("tlx", "tlx", OutputKind::Tlx, &write_tlx));
  list.push_back(std::make_unique<FunctionFormat>("obj", "o", OutputKind::Obj, &write_object_file));
  // The one entry without a kind. Two empty optionals compare equal, so a lookup with std::nullopt
  // ends here.
  list.push_back(std::make_unique<FunctionFormat>("sld", "sld", std::nullopt, &write_sld));
  return list;
}

std::unique_ptr<OutputFormat> find_output_format(OutputKindCode kind) {
  // The list is a temporary that lives until the loop ends, so the match is moved out of it and
  // the other formats are destroyed on return.
  for (auto& format : output_format_list())
    if (format->kind() == kind) return std::move(format);
  return nullptr;
}

std::string_view output_kind_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::Bin: return "bin";
    case OutputKind::Hex: return "hex";
    case OutputKind::Obj: return "obj";
    case OutputKind::Sna: return "sna";
    case OutputKind::Nex: return "nex";
    case OutputKind::Tlx: return "tlx";
  }
  // Reached only by a value that no case above matches.
  return "bin";
}

AsmDiagnostic output_write_error(std::string_view path, std::error_code error) {
  return diag_fatal(path, fmt::format("cannot write `{}`: {}", path, error.message()));
}

}  // namespace morvane
