// AtomicOutputFile: a buffered writer that produces a file whole or not at all.
// It writes a temporary file beside the target and renames it into place on
// commit; a writer dropped without commit, or a failed write, leaves any earlier
// file untouched and no partial file behind. A target that is a device or a pipe rather
// than a regular file is written directly, and stays what it is. One writer per thread.
// With install_pending_output_cleanup, an interrupted run (SIGINT, SIGTERM) removes the
// temporary files that are still open before it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/result.hpp"

namespace morvane {

// Makes SIGINT and SIGTERM remove every temporary file not yet committed or discarded,
// then end the process by the same signal. A signal the process ignores stays ignored.
// Call once at start-up, before any other thread exists.
void install_pending_output_cleanup();

class AtomicOutputFile {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Creates the temporary file. Fails when the folder does not exist or cannot
  // be written, or the target is a folder.
  static Result<AtomicOutputFile, std::error_code> create(std::string_view path);

  AtomicOutputFile(AtomicOutputFile&& other) noexcept;
  AtomicOutputFile& operator=(AtomicOutputFile&& other) noexcept;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  ~AtomicOutputFile();

  // Writes are buffered; the first failure is kept and reported by commit.
  void write(std::string_view bytes);
  void write(std::span<const std::uint8_t> bytes);
  void put(std::uint8_t byte);

  // Flushes, syncs and renames the file into place. After a failure the target
  // is as it was before. The writer is finished either way.
  std::error_code commit();
  // Drops what was written; the target is as it was before.
  void discard();

  const std::string& path() const { return path_; }
  std::error_code error() const { return error_; }

 private:
  AtomicOutputFile() = default;
  void flush_buffer();

  int fd_ = -1;
  std::string path_;    // as passed
  std::string target_;  // where the file lands (a symbolic link is followed)
  std::string temp_path_;
  std::vector<char> buffer_;
  std::error_code error_;
  int pending_slot_ = -1;  // this file's entry in the list that signal clean-up reads
};

}  // namespace morvane
