#include "support/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace morvane {

namespace {

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Why a file of this type is not read, or nothing for a regular file.
std::optional<std::string> refusal(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return os_text(EISDIR);
  return std::string("not a regular file");
}

template <class Bytes>
Result<Bytes, InputFileError> read_whole(const std::string& path, std::uint64_t max_bytes) {
  auto file = InputFile::open(path);
  if (!file) return Err{std::move(file).error()};
  const auto too_large = [&]() {
    return InputFileError{false, fmt::format("file is larger than {} MiB", max_bytes >> 20)};
  };
  if (file->size() > max_bytes) return Err{too_large()};
  // Room for the whole file at once, and one byte more to see whether it has grown since.
  Bytes bytes;
  bytes.resize(static_cast<std::size_t>(file->size()) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > max_bytes) return Err{too_large()};
      // One byte past the limit shows that the file went over it (no limit: room to grow).
      const std::uint64_t room = max_bytes < ~std::uint64_t{0} ? max_bytes + 1 : max_bytes;
      bytes.resize(std::min<std::uint64_t>(filled * 2, room));
    }
    const std::size_t wanted = bytes.size() - filled;
    auto got = file->read_at(filled, bytes.data() + filled, wanted);
    if (!got) return Err{std::move(got).error()};
    filled += *got;
    if (*got < wanted) break;  // the end of the file
  }
  if (filled > max_bytes) return Err{too_large()};
  bytes.resize(filled);
  return bytes;
}

}  // namespace

Result<InputFile, InputFileError> InputFile::open(const std::string& path) {
  // The type is looked at before the file is opened, since opening a FIFO or a device can
  // block or have effects of its own; the descriptor is checked again below, in case the path
  // was replaced in between. O_NONBLOCK keeps that second open from waiting either.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (auto why = refusal(info.st_mode)) return Err{InputFileError{false, std::move(*why)}};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Err{InputFileError{true, os_text(errno)}};
  InputFile file(fd, 0);
  if (::fstat(fd, &info) != 0) return Err{InputFileError{false, os_text(errno)}};
  if (auto why = refusal(info.st_mode)) return Err{InputFileError{false, std::move(*why)}};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, InputFileError> InputFile::read_at(std::uint64_t offset, void* buffer,
                                                       std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::pread(fd_, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{InputFileError{false, os_text(errno)}};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::string, InputFileError> read_whole_file(const std::string& path, std::uint64_t max_bytes) {
  return read_whole<std::string>(path, max_bytes);
}

Result<std::vector<std::uint8_t>, InputFileError> read_whole_binary_file(const std::string& path,
                                                                         std::uint64_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(path, max_bytes);
}

}  // namespace morvane
