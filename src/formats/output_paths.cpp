/*
 * Maps between output kinds and file extensions, and settles a link's format and the ending of an
 * output path. A link's format comes from its explicit name first, then from the path's extension,
 * and is raw binary when there is neither. The extension is looked for in the file name alone, so
 * dots in folder names don't count.
 */
#include "formats/output_paths.hpp"

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace morvane {

namespace {

// The file-name part of a path: what follows the last '/', trailing '/' ignored.
std::string_view file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

}  // namespace

std::string_view output_kind_extension(OutputKind kind) {
  switch (kind) {
    case OutputKind::Bin: return "bin";
    case OutputKind::Hex: return "hex";
    case OutputKind::Obj: return "o";
    case OutputKind::Sna: return "sna";
    case OutputKind::Nex: return "nex";
    case OutputKind::Tlx: return "tlx";
  }
  return "bin";
}

std::optional<OutputKind> output_kind_from_extension(std::string_view extension) {
  static constexpr OutputKind kKinds[] = {OutputKind::Bin, OutputKind::Hex, OutputKind::Obj,
                                          OutputKind::Sna, OutputKind::Nex, OutputKind::Tlx};
  std::string lower = utf8_to_lower(extension);
  for (OutputKind kind : kKinds)
    if (lower == output_kind_extension(kind)) return kind;
  return std::nullopt;
}

std::optional<std::string> path_extension(std::string_view path) {
  std::string_view name = file_name_of(path);
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  auto dot = name.find_last_of('.');
  // A dot in first place starts a name, not an extension: `.bin` has none, while `a.tar.bin` gives
  // `bin` and `a.` gives an empty extension, not a missing one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

Result<OutputKind, std::string> link_output_format(const std::optional<std::string>& format_name,
                                                   std::string_view output) {
  OutputKind kind = OutputKind::Bin;
  if (format_name) {
    auto parsed = parse_output_format(*format_name);
    if (!parsed.ok()) return Err{std::move(parsed).error()};
    kind = *parsed;
  } else if (auto ext = path_extension(output)) {
    auto from_ext = output_kind_from_extension(*ext);
    if (!from_ext) return Err{fmt::format("Unknown output format: .{} (name one with --format)", *ext)};
    kind = *from_ext;
  }
  // Checked after both routes, so an object is refused whether the name or the extension chose it.
  if (kind == OutputKind::Obj) return Err{std::string("Unknown output format: a link writes an image, not an object")};
  return kind;
}

std::string output_path_for_format(std::string_view path, OutputKind kind) {
  auto ext = path_extension(path);
  if (!ext) return std::string(path);
  std::string lower = utf8_to_lower(*ext);
  bool image_ext = lower == "bin" || lower == "hex" || lower == "sna" || lower == "nex";
  std::string_view wanted = output_kind_extension(kind);
  // This match is case-sensitive: for Bin, `game.bin` stays as it is but `game.BIN` becomes
  // `game.bin`. Endings outside the four above, such as `game.o`, are kept.
  if (!image_ext || *ext == wanted) return std::string(path);
  // The extension is the tail of the path itself, so cutting it off keeps the folder.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  // Only the extension's own length is cut, so the dot stays: for Nex, `out/game.sna` loses 3
  // characters and becomes `out/game.nex`.
  return fmt::format("{}{}", trimmed.substr(0, trimmed.size() - ext->size()), wanted);
}

}  // namespace morvane
