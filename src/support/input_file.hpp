// InputFile: the one way a build opens a file it reads (sources, included and binary files,
// test data, images to digest). Only regular files are read: a FIFO, socket, device or folder
// is refused at once and never waited on, and a whole-file read is refused from the file's
// size before any byte is read. One reader per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvane {

struct InputFileError {
  // True when the file could not be opened at all (missing, no permission); false when it
  // was found but is not one to read (not a regular file, too large) or a read failed.
  bool at_open = false;
  std::string reason;  // the operating system's description, or what is wrong with the file
};

class InputFile {
 public:
  // Opens a regular file for reading. A folder is refused with the system's "Is a directory",
  // anything else that is not a regular file with "not a regular file"; opening never blocks.
  static Result<InputFile, InputFileError> open(const std::string& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // Up to `count` bytes from `offset`; fewer only at the end of the file.
  Result<std::size_t, InputFileError> read_at(std::uint64_t offset, void* buffer, std::size_t count);

 private:
  InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// No size limit of its own: the file is read whole, whatever its size.
inline constexpr std::uint64_t kAnyFileSize = ~std::uint64_t{0};

// The whole of a regular file. A file whose size is over `max_bytes` is refused before it is
// read, and so is one that grows past it while it is read: "file is larger than {} MiB".
Result<std::string, InputFileError> read_whole_file(const std::string& path, std::uint64_t max_bytes);
Result<std::vector<std::uint8_t>, InputFileError> read_whole_binary_file(const std::string& path,
                                                                         std::uint64_t max_bytes);

}  // namespace morvane
