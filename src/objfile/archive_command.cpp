/*
 * Creates an archive from object files, or reads one back to print its member names and write its
 * members out as files. A non-empty object list takes the creating path, an empty one the reading
 * path. Creating checks for clashing paths, reads and parses the objects, builds the archive in
 * memory, and opens the output last. Extracting goes member by member and stops at the first
 * failure, so members written before it stay in the current folder.
 */
#include "objfile/archive_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ostream>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "objfile/archive.hpp"
#include "objfile/container_file.hpp"
#include "objfile/display_text.hpp"
#include "objfile/object_reader.hpp"
#include "support/atomic_output_file.hpp"
#include "support/output_clash.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

std::string lossy_utf8(std::string_view bytes) {
  if (utf8_is_valid(bytes)) return std::string(bytes);
  std::string text;
  std::size_t pos = 0;
  while (pos < bytes.size()) utf8_append(text, utf8_decode(bytes, pos));
  return text;
}

// Seconds since 1970 of the file's last change; 0 when unknown or before 1970.
std::uint64_t modification_time(const std::string& path) {
  struct stat info {};
  // A negative time is turned away before the cast: -1 would become 18446744073709551615.
  if (::stat(path.c_str(), &info) != 0 || info.st_mtime < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtime);
}

Result<void, std::string> create_archive(const std::string& archive_path,
                                         const std::vector<std::string>& objects) {
  std::vector<RoleFile> inputs;
  for (const auto& path : objects) inputs.push_back(RoleFile{"input object", path});
  const RoleFile outputs[] = {{"archive", archive_path}};
  // The check works on the paths before anything is read, so an archive path that is also an input
  // object is refused with both files untouched.
  if (auto refused = refuse_output_clash(inputs, outputs)) return Err{std::move(*refused)};
  std::vector<ArchiveMember> members;
  for (const auto& path : objects) {
    auto bytes = read_container_file(path, ContainerExpected::Object);
    if (!bytes) return Err{fmt::format("{}: {}", path, bytes.error())};
    // The object is parsed just to reject a bad one under its path; the member keeps the file's
    // own bytes.
    if (auto read = obj_read(*bytes); !read)
      return Err{fmt::format("{}: {}", path, obj_read_error_text(read.error()))};
    members.push_back({archive_member_name(path), std::move(*bytes), modification_time(path)});
  }
  auto archive = archive_build(members);
  if (!archive) return Err{std::move(archive).error()};
  // The output is opened after the last object has passed, so a bad input leaves an existing
  // archive alone.
  auto file = AtomicOutputFile::create(archive_path);
  if (!file) return Err{file.error().message()};
  file->write(std::span<const std::uint8_t>(*archive));
  if (const auto failed = file->commit()) return Err{failed.message()};
  return {};
}

std::atomic<unsigned> g_extract_counter{0};

// Writes a new file of that name in the current folder, or replaces the entry of that name
// whole. The bytes go to a fresh temporary file first (O_EXCL and O_NOFOLLOW: nothing that
// already exists is opened), which is then renamed over the name; a rename replaces a symbolic
// link itself and never writes where it points.
std::error_code write_member_file(const std::string& name, ByteSpan bytes) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = fmt::format(".morvane-extract-{}-{}.tmp", ::getpid(), g_extract_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // A taken name moves on to the next counter value, up to 100 tries; another error, such as a
    // folder without write permission, ends the search at once.
    if (fd < 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);
  std::error_code failure;
  std::size_t done = 0;
  // One write may take fewer bytes than asked: with 10 bytes and a first write of 6, the next
  // starts at byte 6 with 4 left. An interrupted write (EINTR) is tried again. An empty member
  // skips the loop and still gives an empty file.
  while (!failure && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) failure = {errno, std::generic_category()};
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // The bytes are synced before the rename, so the name does not come to stand for content still
  // unwritten. The descriptor is closed even after a failure, the first error is the one kept, and
  // a failure removes the temporary file.
  if (!failure && ::fsync(fd) != 0) failure = {errno, std::generic_category()};
  if (::close(fd) != 0 && !failure) failure = {errno, std::generic_category()};
  if (!failure && ::rename(temp.c_str(), name.c_str()) != 0) failure = {errno, std::generic_category()};
  if (failure) (void)::unlink(temp.c_str());
  return failure;
}

Result<void, std::string> list_or_extract(const std::string& archive_path, bool list, bool extract,
                                          std::ostream& out) {
  auto bytes = read_container_file(archive_path, ContainerExpected::Archive);
  if (!bytes) return Err{std::move(bytes).error()};
  auto archive = archive_read(*bytes);
  if (!archive) return Err{obj_read_error_text(archive.error())};
  const ByteSpan strings = container_strings(archive->container);
  std::set<std::string, std::less<>> extracted;
  for (const auto& member : archive->members) {
    // `name` keeps the raw bytes for the checks and the file; `shown` is the escaped form for
    // output and messages.
    const std::string name(string_table_lookup(strings, member.name).value_or("?"));
    const std::string shown = display_text(name);
    if (list) out << shown << '\n';
    if (!extract) continue;
    // Offset and size come from the archive, and subspan checks neither: in 100 bytes, offset 90
    // takes size 10 but not 11.
    if (!fits_in(bytes->size(), member.offset, member.size))
      return Err{fmt::format("{}: outside the archive", shown)};
    if (!is_plain_file_name(name)) return Err{fmt::format("{}: not a plain file name", shown)};
    // A later member must not replace an earlier one, nor the archive being read.
    if (!extracted.insert(name).second)
      return Err{fmt::format("{}: a second member of this name would replace the first", shown)};
    const RoleFile read[] = {{"archive", archive_path}};
    const RoleFile written[] = {{"member", name}};
    if (find_output_clash(read, written)) return Err{fmt::format("{}: it would replace the archive itself", shown)};
    out.flush();
    if (const auto failed = write_member_file(name, ByteSpan(*bytes).subspan(member.offset, member.size)))
      return Err{fmt::format("{}: {}", shown, failed.message())};
  }
  out.flush();
  return {};
}

}  // namespace

std::string archive_member_name(std::string_view path) {
  // A lone "/" is kept, so it has no final component and comes back whole; "lib/a.o/" gives "a.o",
  // and "x/.." gives "x/..".
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const auto slash = trimmed.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return lossy_utf8(path);
  return lossy_utf8(last);
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given because the literal holds a NUL, where a view made without it would end.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  const bool drive_prefix = name.size() >= 2 && name[1] == ':' &&
                            ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return !drive_prefix;
}

Result<void, std::string> archive_command(const std::string& archive_path,
                                          const std::vector<std::string>& objects, bool list, bool extract,
                                          std::ostream& out) {
  if (!objects.empty()) return create_archive(archive_path, objects);
  return list_or_extract(archive_path, list, extract, out);
}

}  // namespace morvane
