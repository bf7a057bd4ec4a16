// Reading an object or archive file whole, for the commands. Only regular files are read
// (support/input_file.hpp); a file too long for the container's 32-bit sizes is never loaded:
// its first bytes alone give the error the reader would give.
// Safe from any thread.
#pragma once

#include <string>

#include "objfile/record_container.hpp"

namespace morvane {

// What the caller will read the bytes as; Either is an archive when the file starts with the
// archive magic and an object otherwise.
enum class ContainerExpected : std::uint8_t { Object, Archive, Either };

// The file's bytes, or the message of why not: the system's text when it cannot be read, the
// reader's text when it is too long to be the container expected.
Result<ByteVector, std::string> read_container_file(const std::string& path, ContainerExpected expected);

}  // namespace morvane
