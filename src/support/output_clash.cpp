#include "support/output_clash.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace morvane {

bool path_holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

namespace {

// What a path reaches on disk: an existing file by its device and inode (so every spelling,
// symbolic and hard link of it agree); a file not there yet by where it would be created, the
// existing leading folders resolved. None for the empty path, or for a missing one when
// `existing_only` (a file that is not there cannot be read, so it cannot be lost either).
std::optional<std::string> file_identity(std::string_view path, bool existing_only) {
  if (path.empty()) return std::nullopt;
  const std::string text(path);
  struct stat info {};
  if (::stat(text.c_str(), &info) == 0)
    return fmt::format("{}:{}", static_cast<unsigned long long>(info.st_dev),
                       static_cast<unsigned long long>(info.st_ino));
  if (existing_only) return std::nullopt;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path where = fs::weakly_canonical(fs::absolute(fs::path(text), ec), ec);
  if (ec) return std::nullopt;
  return "/" + where.lexically_normal().string();  // never looks like a device and inode
}

}  // namespace

std::optional<OutputClash> find_output_clash(std::span<const RoleFile> inputs, std::span<const RoleFile> outputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (path_holds_nul(inputs[i].path)) return OutputClash{OutputClashKind::HoldsNul, i, 0, true};
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (path_holds_nul(outputs[i].path)) return OutputClash{OutputClashKind::HoldsNul, i, 0, false};
  std::unordered_map<std::string, std::size_t> read;
  for (std::size_t in = 0; in < inputs.size(); ++in)
    if (auto key = file_identity(inputs[in].path, true)) read.emplace(std::move(*key), in);
  // A missing output can only name another output (every input exists), so with one output
  // only an existing one needs its identity: the common run skips resolving its folders.
  const bool missing_can_clash =
      std::count_if(outputs.begin(), outputs.end(), [](const RoleFile& f) { return !f.path.empty(); }) > 1;
  std::vector<std::optional<std::string>> keys;
  keys.reserve(outputs.size());
  for (std::size_t out = 0; out < outputs.size(); ++out) {
    keys.push_back(file_identity(outputs[out].path, !missing_can_clash));
    if (!keys.back()) continue;
    if (const auto it = read.find(*keys.back()); it != read.end())
      return OutputClash{OutputClashKind::NamesInput, out, it->second, false};
  }
  std::unordered_map<std::string, std::size_t> written;
  for (std::size_t out = 0; out < outputs.size(); ++out) {
    if (!keys[out]) continue;
    const auto [it, fresh] = written.emplace(*keys[out], out);
    if (!fresh) return OutputClash{OutputClashKind::NamesEarlierOutput, out, it->second, false};
  }
  return std::nullopt;
}

std::string output_clash_message(const OutputClash& clash, std::span<const RoleFile> inputs,
                                 std::span<const RoleFile> outputs) {
  switch (clash.kind) {
    case OutputClashKind::HoldsNul: {
      const RoleFile& file = clash.in_inputs ? inputs[clash.output] : outputs[clash.output];
      std::string shown;
      for (const char c : file.path) c == '\0' ? shown += "\\u0000" : shown += c;
      return fmt::format("the {} `{}` holds a NUL character; no file can be named so", file.role, shown);
    }
    case OutputClashKind::NamesInput: {
      const RoleFile& out = outputs[clash.output];
      const RoleFile& in = inputs[clash.other];
      return fmt::format("refusing to write `{}`: it is the {} `{}`; name another output file", out.path, in.role,
                         in.path);
    }
    case OutputClashKind::NamesEarlierOutput: {
      const RoleFile& later = outputs[clash.output];
      const RoleFile& earlier = outputs[clash.other];
      return fmt::format("refusing to write the {} `{}`: it is the {} `{}`; name another {}", later.role,
                         later.path, earlier.role, earlier.path, later.role);
    }
  }
  return {};
}

std::optional<std::string> refuse_output_clash(std::span<const RoleFile> inputs, std::span<const RoleFile> outputs) {
  const auto clash = find_output_clash(inputs, outputs);
  if (!clash) return std::nullopt;
  return output_clash_message(*clash, inputs, outputs);
}

}  // namespace morvane
