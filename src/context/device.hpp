// Devices and output kind: the geometry of each target machine, the selection of a
// device and of an output format, and the address checks that follow from them.
// Pure functions over the settings, context and emitter they are given.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/assembler_context.hpp"
#include "context/memory_model.hpp"
#include "context/output_kind.hpp"

namespace morvane {

struct DeviceGeometry {
  std::array<std::optional<std::uint8_t>, 4> default_banks{};
  std::uint32_t page_size = 16384;
  std::uint32_t page_count = 8;
  std::uint32_t usable_pages = 8;
  std::array<bool, 4> pageable_slots{};
  bool has_rom = true;
  friend bool operator==(const DeviceGeometry&, const DeviceGeometry&) = default;
};

// The geometry of a device, by its exact name; unknown names behave as a 48K machine.
DeviceGeometry device_geometry(std::string_view device);
// The same, with the page count taken from a RAM size in KB when that is not 0.
DeviceGeometry device_geometry_sized(std::string_view device, std::uint32_t ram_kb);

// The run settings that device and output selection read and write; the statement
// processor keeps them alongside its context.
struct DeviceSettings {
  std::string device;
  OutputKind output_kind = OutputKind::Bin;
  std::optional<std::uint64_t> max_code_size;
  bool verbose = false;
  // Where verbose information lines go ("Info: {}" on the console by default).
  std::function<void(const std::string&)> info_sink;
};

// Everything one selection touches, gathered so that callers pass it once.
struct DeviceTarget {
  DeviceSettings& settings;
  AssemblerContext& context;
  Emitter& emitter;
  std::vector<AsmDiagnostic>& warnings;
};

void select_device(DeviceTarget target, std::string_view name);
void apply_device_defaults(DeviceTarget target);
Result<void, AsmDiagnostic> select_output_format(DeviceTarget target, std::string_view name);
void apply_output_kind(DeviceTarget target, OutputKind kind);
// The address ORG and !virtual use: above $FFFF it warns (1010) and keeps the low 16 bits.
std::int64_t org_range_warning(DeviceTarget target, std::int64_t value);
// NEX and SNA output describe a Spectrum: refused for the `generic` device.
Result<void, AsmDiagnostic> check_output_device_spectrum(std::string_view format, std::string_view device,
                                                         const std::string& source_file);

}  // namespace morvane
