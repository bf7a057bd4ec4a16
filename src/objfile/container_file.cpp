#include "objfile/container_file.hpp"

#include <algorithm>

#include "support/input_file.hpp"

namespace morvane {

Result<ByteVector, std::string> read_container_file(const std::string& path, ContainerExpected expected) {
  auto file = InputFile::open(path);
  if (!file) return Err{std::move(file).error().reason};
  const std::uint64_t length = file->size();
  if (length > kMaxContainerBytes) {
    ByteVector header(kContainerHeaderSize);
    auto got = file->read_at(0, header.data(), header.size());
    if (!got) return Err{std::move(got).error().reason};
    header.resize(*got);
    const bool archive_magic = header.size() >= kArchiveMagic.size() &&
                               std::equal(kArchiveMagic.begin(), kArchiveMagic.end(), header.begin());
    const bool archive =
        expected == ContainerExpected::Archive || (expected == ContainerExpected::Either && archive_magic);
    const ContainerMagic& magic = archive ? kArchiveMagic : kObjectMagic;
    // The total size check fails for any file this long; the header says which check fails first.
    return Err{obj_read_error_text(obj_check_header(header, length, magic).value())};
  }
  // The size was taken when the file was opened; a file that changes meanwhile is read as far
  // as it goes then, and the reader's size check sees the difference.
  ByteVector bytes(static_cast<std::size_t>(length));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = file->read_at(filled, bytes.data() + filled, bytes.size() - filled);
    if (!got) return Err{std::move(got).error().reason};
    if (*got == 0) break;
    filled += *got;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace morvane
