// The SLD writer: source-level debugging data (SLD version 1) for emulators and
// debuggers, one text line per label, numeric constant, code-producing statement,
// module marker and annotation. Reads a FormatInput only; safe to call from several
// threads on separate inputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/output_format.hpp"

namespace morvane {

// The `write` operation of the `sld` format: writes the whole SLD text to the sink.
// Fails only when the sink fails: "cannot write `{}`: {}" at the SLD path.
Result<void, AsmDiagnostic> write_sld(ByteSink& sink, const FormatInput& input);

// "pages.size:{},pages.count:{},slots.count:{},slots.adr:{}" for a device.
std::string sld_device_description(Device device);

// The page an SLD line shows for the 8 KB page `page` on a device with `page_size`
// bytes a page: the page itself for 8 KB pages, else its 16 KB bank (255 above 509).
std::int64_t sld_shown_page(std::uint32_t page_size, std::int64_t page);

// The letter an SLD line writes for a record kind: T, L, Z or K.
char sld_kind_letter(SldRecordKind kind);

}  // namespace morvane
