#include "diag/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace morvane {

namespace {

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

AsmDiagnostic read_failure(std::string_view path, std::string_view reason) {
  return diag_fatal(path, fmt::format("cannot read `{}`: {}", path, reason));
}

}  // namespace

const std::string* source_override_lookup(const SourceOverrides& overrides, std::string_view path) {
  if (overrides.empty()) return nullptr;
  return path_map_get(overrides, path_try_canonical(path));
}

Result<std::string, AsmDiagnostic> read_source_text(const SourceOverrides& overrides, std::string_view path) {
  if (const std::string* text = source_override_lookup(overrides, path)) return *text;
  return read_source_file(path);
}

Result<std::string, AsmDiagnostic> read_source_file(std::string_view path) {
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Err{diag_fatal(path, fmt::format("cannot open `{}`: {}", path, os_text(errno)))};
  }
  std::string text;
  // A regular file's size is known: room for all of it at once spares the copies and the
  // freed blocks of a growing string.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) <= kMaxSourceFileBytes)
    text.reserve(static_cast<std::size_t>(info.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Err{read_failure(path, os_text(error))};
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > kMaxSourceFileBytes) {
      ::close(fd);
      return Err{read_failure(path, fmt::format("file is larger than {} MiB", kMaxSourceFileBytes >> 20))};
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!utf8_is_valid(text)) return Err{read_failure(path, "stream did not contain valid UTF-8")};
  return text;
}

Result<AtomicOutputFile, AsmDiagnostic> create_output_file(std::string_view path) {
  auto file = AtomicOutputFile::create(path);
  if (!file) {
    return Err{diag_fatal(path, fmt::format("cannot create `{}`: {}", path, file.error().message()))};
  }
  return std::move(file).value();
}

Result<void, AsmDiagnostic> commit_output_file(AtomicOutputFile& file) {
  if (const auto ec = file.commit()) {
    return Err{diag_fatal(file.path(), fmt::format("cannot write `{}`: {}", file.path(), ec.message()))};
  }
  return {};
}

}  // namespace morvane
