// The object file writer: one finished assembly, read through its FormatInput, as an object
// in the record container (sections with their bytes, symbols, relocations, lines,
// annotations, `!test` blocks, the loading screen and the image-header options), for the
// linker and `dump`. A write builds everything in memory; it reads the input and changes
// nothing, so it may run on any thread that owns the input.
#pragma once

#include <string>

#include "formats/output_format.hpp"
#include "objfile/object_model.hpp"

namespace morvane {

// The program named as the object's producer.
inline constexpr std::string_view kObjectProducer = "morvane 2.3.0";

// The object of an assembly as values, its string ids given in the writer's fixed order.
ObjectModel object_model_of(const FormatInput& input);

// The `write` of the `obj` format: the object's bytes to the sink in one piece. An assembly
// the container cannot hold (more sections than it numbers, a file of 4 GiB or more) and a
// failed write are both "cannot write `{}`: {}" at the output path.
Result<void, AsmDiagnostic> write_object_file(ByteSink& sink, const FormatInput& input);

}  // namespace morvane
