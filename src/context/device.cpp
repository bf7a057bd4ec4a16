// Device table and the selection of device and output format.
#include "context/device.hpp"

#include "support/utf8.hpp"

namespace morvane {

namespace {

constexpr std::optional<std::uint8_t> kNoBank = std::nullopt;

}  // namespace

DeviceGeometry device_geometry_sized(std::string_view device, std::uint32_t ram_kb) {
  DeviceGeometry g;
  if (device == "zxnext") {
    g = DeviceGeometry{{kNoBank, 5, 2, 0}, 8192, 256, 224, {true, true, true, true}, true};
  } else if (device == "zx128") {
    g = DeviceGeometry{{kNoBank, 5, 2, 0}, 16384, 8, 8, {false, false, false, true}, true};
  } else if (device == "generic") {
    g = DeviceGeometry{{}, 16384, 4, 4, {}, false};
  } else {
    g = DeviceGeometry{{}, 16384, 8, 8, {}, true};
  }
  if (ram_kb != 0) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(ram_kb) * 1024;
    g.page_count = static_cast<std::uint32_t>(device == "zxnext" ? bytes >> 13 : bytes >> 14);
  }
  return g;
}

DeviceGeometry device_geometry(std::string_view device) { return device_geometry_sized(device, 0); }

void apply_device_defaults(DeviceTarget t) {
  MemoryModel& memory = t.emitter.memory;
  memory.top = t.settings.device == "zx16" ? 0x8000 : kAddressSpaceEnd;
  memory.device = t.settings.device;
  const auto top = static_cast<std::uint64_t>(memory.top);
  memory.code_size_limit =
      t.settings.max_code_size && *t.settings.max_code_size <= top ? *t.settings.max_code_size : top;
}

void select_device(DeviceTarget t, std::string_view name) {
  t.settings.device = utf8_to_lower(name);
  const std::string& device = t.settings.device;
  const bool known = device == "zx16" || device == "zx48" || device == "zx128" || device == "generic";
  if (!known) {
    if (device == "zxnext") {
      t.context.session.z80n = true;
    } else if (!device.empty() && t.context.session.pass < 2) {
      AsmDiagnostic w = ctx_warn_at_current(t.context, AsmError::make(AsmErrorKind::UnknownDevice, name));
      t.warnings.push_back(diag_with_help_str(std::move(w), "the default device is used"));
    }
  }
  apply_device_defaults(t);
  if (t.context.session.z80n && device != "zxnext" && t.settings.verbose) {
    const std::string line = fmt::format("Z80N instructions are enabled for device `{}`", name);
    if (t.settings.info_sink) {
      t.settings.info_sink(line);
    } else {
      fmt::print("Info: {}\n", line);
      std::fflush(stdout);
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

void apply_output_kind(DeviceTarget t, OutputKind kind) {
  t.settings.output_kind = kind;
  if (kind == OutputKind::Obj) t.emitter.reloc_mode = 2;
  BankFilter& filter = t.emitter.memory.bank_filter;
  filter.banks = {5, 2, 0};
  filter.flag = kind == OutputKind::Nex ? 1 : 0;
  mem_recount_selected_banks(t.emitter.memory);
}

std::int64_t org_range_warning(DeviceTarget t, std::int64_t value) {
  if (value <= 0xFFFF) return value;
  const std::int64_t low = value & 0xFFFF;
  t.warnings.push_back(ctx_warn_at_current(
      t.context, AsmError::make(AsmErrorKind::AddressTruncated, static_cast<std::uint64_t>(value),
                                static_cast<std::uint64_t>(low))));
  return low;
}

Result<void, AsmDiagnostic> check_output_device_spectrum(std::string_view format, std::string_view device,
                                                         const std::string& source_file) {
  if (device != "generic") return {};
  return Err{diag_error_from_asm_error(asm_error_code(AsmErrorKind::OutputNotForDevice),
                                       DiagLocation{source_file, 0, 0},
                                       AsmError::make(AsmErrorKind::OutputNotForDevice, format, device))};
}

}  // namespace morvane
