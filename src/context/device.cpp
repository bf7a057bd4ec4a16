// Device table and the selection of device and output format.
#include "context/device.hpp"

#include "diag/console.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr std::optional<std::uint8_t> kNoBank = std::nullopt;

struct DeviceNameEntry {
  std::string_view name;
  Device device;
};

// The one place device names are spelled: selection reads it one way, messages the other.
constexpr std::array<DeviceNameEntry, 5> kDeviceNames{{
    {"zx16", Device::Zx16},
    {"zx48", Device::Zx48},
    {"zx128", Device::Zx128},
    {"zxnext", Device::ZxNext},
    {"generic", Device::Generic},
}};

}  // namespace

// The match is exact and case-sensitive, so the caller must lower-case the name first, as
// select_device does.
std::optional<Device> device_from_name(std::string_view name) {
  for (const DeviceNameEntry& entry : kDeviceNames)
    if (entry.name == name) return entry.device;
  return std::nullopt;
}

// Device::Unknown has no row in the table, so it yields an empty view.
std::string_view device_name(Device device) {
  for (const DeviceNameEntry& entry : kDeviceNames)
    if (entry.device == device) return entry.name;
  return {};
}

// A ram_kb of zero keeps the device's own page count; any other value replaces only that count and
// leaves the rest of the geometry alone.
DeviceGeometry device_geometry_sized(Device device, std::uint32_t ram_kb) {
  DeviceGeometry g;
  switch (device) {
    case Device::ZxNext:
      g = DeviceGeometry{{kNoBank, 5, 2, 0}, 8192, 256, 224, {true, true, true, true}, true};
      break;
    case Device::Zx128:
      g = DeviceGeometry{{kNoBank, 5, 2, 0}, 16384, 8, 8, {false, false, false, true}, true};
      break;
    case Device::Generic:
      g = DeviceGeometry{{}, 16384, 4, 4, {}, false};
      break;
    case Device::Zx16:
    // An unrecognised device shares this layout, so the geometry is filled in even when the name
    // lookup failed.
    case Device::Zx48:
    case Device::Unknown:
      g = DeviceGeometry{{}, 16384, 8, 8, {}, true};
      break;
  }
  if (ram_kb != 0) {
    // Widened to 64 bits so the multiplication cannot overflow. With 128 KB, 131072 bytes give 16
    // pages of 8K on ZxNext (shift by 13) or 8 pages of 16K elsewhere (shift by 14); a partial
    // page is dropped.
    const std::uint64_t bytes = static_cast<std::uint64_t>(ram_kb) * 1024;
    g.page_count = static_cast<std::uint32_t>(device == Device::ZxNext ? bytes >> 13 : bytes >> 14);
  }
  return g;
}

DeviceGeometry device_geometry(Device device) { return device_geometry_sized(device, 0); }

// The rejected name is kept only for Device::Unknown and cleared otherwise. The geometry is
// rebuilt with the stored RAM size, so a size set earlier survives a change of device.
void SelectedDevice::choose(Device kind, std::string_view unknown_name) {
  kind_ = kind;
  unknown_name_ = kind == Device::Unknown ? std::string(unknown_name) : std::string();
  geometry_ = device_geometry_sized(kind_, static_cast<std::uint32_t>(ram_kb_));
}

void SelectedDevice::set_ram_kb(std::uint64_t ram_kb) {
  ram_kb_ = ram_kb;
  geometry_ = device_geometry_sized(kind_, static_cast<std::uint32_t>(ram_kb_));
}

// Recomputes the memory limits from the settings, so it must run after any change of device or
// size limit. A limit above the top is ignored: on Zx16, 40000 exceeds 0x8000 (32768), so 32768
// applies. The setting itself stays and is weighed again for the next device.
void apply_device_defaults(DeviceTarget t) {
  MemoryModel& memory = t.emitter.memory;
  memory.top = t.settings.device.kind() == Device::Zx16 ? 0x8000 : kAddressSpaceEnd;
  memory.device = std::string(t.settings.device.name());
  const auto top = static_cast<std::uint64_t>(memory.top);
  memory.code_size_limit =
      t.settings.max_code_size && *t.settings.max_code_size <= top ? *t.settings.max_code_size : top;
}

// Zero keeps the limit set before, but the defaults are still recomputed.
void set_max_code_size(DeviceTarget t, std::uint64_t size) {
  if (size != 0) t.settings.max_code_size = size;
  apply_device_defaults(t);
}

void select_device(DeviceTarget t, std::string_view name) {
  const std::string lowered = utf8_to_lower(name);
  const std::optional<Device> known = device_from_name(lowered);
  t.settings.device.choose(known.value_or(Device::Unknown), lowered);
  if (known == Device::ZxNext) {
    // Selecting another device does not clear this flag, which is why the message below can apply
    // to a device other than ZxNext.
    t.context.session.z80n = true;
  } else if (!known && !lowered.empty() && t.context.session.pass < 2) {
    // An empty name quietly keeps the 48K layout; any other stranger is reported.
    AsmDiagnostic w = ctx_warn_at_current(t.context, AsmError::make(AsmErrorKind::UnknownDevice, name));
    t.warnings.push_back(diag_with_help_str(std::move(w), "the default device is used"));
  }
  // Reads the device kind and name, so it has to follow choose().
  apply_device_defaults(t);
  if (t.context.session.z80n && known != Device::ZxNext && t.settings.verbose) {
    const std::string line = fmt::format("Z80N instructions are enabled for device `{}`", name);
    if (t.settings.info_sink) {
      t.settings.info_sink(line);
    } else {
      print_plain_text(fmt::format("Info: {}\n", line));
    }
  }
}

Result<void, AsmDiagnostic> select_output_format(DeviceTarget t, std::string_view name) {
  auto kind = parse_output_format(name);
  if (!kind)
    return Err{ctx_error_at_current(t.context, AsmError::make(AsmErrorKind::UnknownOutputFormat, name))};
  apply_output_kind(t, *kind);
  return {};
}

// The bank filter is reset on each call, and the recount comes last because it must see the new
// filter.
void apply_output_kind(DeviceTarget t, OutputKind kind) {
  t.settings.output_kind = kind;
  if (kind == OutputKind::Obj) t.emitter.reloc_mode = 2;
  BankFilter& filter = t.emitter.memory.bank_filter;
  filter.banks = {5, 2, 0};
  filter.flag = kind == OutputKind::Nex ? 1 : 0;
  mem_recount_selected_banks(t.emitter.memory);
}

// Values up to 0xFFFF, negative ones included, return unchanged. Larger ones keep their low 16
// bits and add a warning: 0x12345 becomes 0x2345.
std::int64_t org_range_warning(DeviceTarget t, std::int64_t value) {
  if (value <= 0xFFFF) return value;
  const std::int64_t low = value & 0xFFFF;
  t.warnings.push_back(ctx_warn_at_current(
      t.context, AsmError::make(AsmErrorKind::AddressTruncated, static_cast<std::uint64_t>(value),
                                static_cast<std::uint64_t>(low))));
  return low;
}

Result<void, AsmDiagnostic> check_output_device_spectrum(std::string_view format, Device device,
                                                         const std::string& source_file) {
  // Only Generic is refused; Device::Unknown passes like the Spectrum models.
  if (device != Device::Generic) return {};
  return Err{diag_error_from_asm_error(
      asm_error_code(AsmErrorKind::OutputNotForDevice), DiagLocation{source_file, 0, 0},
      AsmError::make(AsmErrorKind::OutputNotForDevice, format, device_name(device)))};
}

}  // namespace morvane
