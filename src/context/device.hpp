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

// The machines an assembly can target. A name outside the table selects `Unknown`, which
// keeps that name for messages and otherwise lays memory out as a 48K machine.
enum class Device : std::uint8_t { Zx16, Zx48, Zx128, ZxNext, Generic, Unknown };

// The device a name stands for, compared exactly (select_device lower-cases it first);
// none for a name outside the table.
std::optional<Device> device_from_name(std::string_view name);
// The table's name of a device; empty for `Unknown`, whose name is the one selected.
std::string_view device_name(Device device);

struct DeviceGeometry {
  std::array<std::optional<std::uint8_t>, 4> default_banks{};
  std::uint32_t page_size = 16384;
  std::uint32_t page_count = 8;
  std::uint32_t usable_pages = 8;
  std::array<bool, 4> pageable_slots{};
  bool has_rom = true;
  friend bool operator==(const DeviceGeometry&, const DeviceGeometry&) = default;
};

// The geometry of a device; zx16, zx48 and `Unknown` share the 48K layout.
DeviceGeometry device_geometry(Device device);
// The same, with the page count taken from a RAM size in KB when that is not 0.
DeviceGeometry device_geometry_sized(Device device, std::uint32_t ram_kb);

// The device an assembly targets, the name that messages show for it, and the geometry
// that follows from it and the RAM size. The geometry is worked out here whenever the
// device or the RAM size changes, so every reader sees the same one.
class SelectedDevice {
 public:
  Device kind() const { return kind_; }
  // The table's name, or for `Unknown` the name as selected (lower-cased).
  std::string_view name() const {
    return kind_ == Device::Unknown ? std::string_view(unknown_name_) : device_name(kind_);
  }
  // RAM size in KB that sets the page count; 0 keeps the device's own.
  std::uint64_t ram_kb() const { return ram_kb_; }
  const DeviceGeometry& geometry() const { return geometry_; }

  // `unknown_name` is kept only for `Unknown`. select_device is the usual way in; this
  // alone changes no memory setting and no Z80N switch.
  void choose(Device kind, std::string_view unknown_name = {});
  void set_ram_kb(std::uint64_t ram_kb);

 private:
  Device kind_ = Device::Zx48;
  std::string unknown_name_;
  std::uint64_t ram_kb_ = 0;
  DeviceGeometry geometry_ = device_geometry(Device::Zx48);
};

// The run settings that device and output selection read and write; the statement
// processor keeps them alongside its context.
struct DeviceSettings {
  SelectedDevice device;  // zx48 until a device is selected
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
// Records the -M limit (when not 0) and derives the memory model's limits again.
void set_max_code_size(DeviceTarget target, std::uint64_t size);
Result<void, AsmDiagnostic> select_output_format(DeviceTarget target, std::string_view name);
void apply_output_kind(DeviceTarget target, OutputKind kind);
// The address ORG and !virtual use: above $FFFF it warns (1010) and keeps the low 16 bits.
std::int64_t org_range_warning(DeviceTarget target, std::int64_t value);
// NEX and SNA output describe a Spectrum: refused for the `generic` device.
Result<void, AsmDiagnostic> check_output_device_spectrum(std::string_view format, Device device,
                                                         const std::string& source_file);

}  // namespace morvane
