// The `dump` listing: an object file or an archive as text for people, every record the reader
// understands in a fixed order, with unreadable entries and unknown record kinds called out.
// Names from the file are printed with their control characters escaped.
// Pure functions of the bytes; safe from any thread.
#pragma once

#include <iosfwd>
#include <string>

#include "objfile/record_container.hpp"

namespace morvane {

// Writes the listing to `out`. A file that starts with the archive magic is listed as an
// archive, every other one as an object. Only a fault of the container fails, and it is found
// before anything is written. The listing is written as it is made, so a file whose entries
// name long strings many times over needs no memory for the whole text.
Result<void, ObjReadError> dump_object(ByteSpan bytes, std::ostream& out);

// The whole listing as one text.
Result<std::string, ObjReadError> dump_object(ByteSpan bytes);

}  // namespace morvane
