/*
 * Writes the exported names of an assembly as source lines that can be included again, under a
 * comment header. The whole-file function builds the header first, with the image path made
 * relative to the labels file, then measures the label names for the column and formats one line
 * per exported name that has a value. Padding is counted in display columns rather than bytes, so
 * that names outside ASCII line up too. The text is returned as a string and nothing is written to
 * disk here.
 */
#include "formats/labels_file.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "context/assembler_context.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

namespace fs = std::filesystem;

// Marks are tested before the East Asian width, so a combining mark adds nothing whatever its
// width property. U+200B is named on its own because its category is format character, not mark.
// Characters of ambiguous width count as 1.
int char_display_width(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  const auto type = static_cast<UCharCategory>(u_charType(code));
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || c == 0x200B) return 0;
  const auto east_asian = static_cast<UEastAsianWidth>(u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH));
  return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

// Text between double quotes, escaped with the escapes the token reader knows.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they match none of the
      // cases and pass through unchanged.
      default: out += c;
    }
  }
  out += '"';
  return out;
}

// Resolves links and dots as far as the path exists; the rest is kept as written.
std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  // Made absolute first, since a relative path of which nothing exists could stay relative, and
  // two paths can only be compared element by element from a common root.
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return canonical;
}

}  // namespace

std::string labels_file_header(std::string_view source, const std::optional<std::string>& image,
                               const std::optional<std::string>& digest, std::string_view built) {
  std::string text = "; morvane-labels 1\n";
  text += fmt::format("; source  {}\n", source);
  if (image) text += fmt::format("; image   {}\n", *image);
  if (digest) text += fmt::format("; blake3  {}\n", *digest);
  text += fmt::format("; built   {}\n\n", built);
  return text;
}

std::size_t text_display_width(std::string_view text) {
  std::size_t width = 0;
  // `utf8_decode` moves `pos` past the character it reads; the loop has no other step.
  std::size_t pos = 0;
  while (pos < text.size()) width += static_cast<std::size_t>(char_display_width(utf8_decode(text, pos)));
  return width;
}

std::string format_label_line(std::string_view name, std::size_t width, const ExprValue& value) {
  std::string line(name);
  // A name already as wide as `width` or wider gets no padding and is never cut.
  for (std::size_t shown = text_display_width(name); shown < width; ++shown) line += ' ';
  if (value.is_string()) return line + " = " + quoted_text(value.string()) + "\n";
  const std::int64_t number = value.number();
  if (number >= 0) return line + fmt::format(" = 0x{:x}\n", number);
  // The smallest value is handled apart because negating it overflows a signed 64-bit integer.
  // Writing the largest value negated, minus 1, gives the same number. Any other negative is safe
  // to negate: -5 becomes `-0x5`.
  if (number == std::numeric_limits<std::int64_t>::min())
    return line + fmt::format(" = -0x{:x}-1\n", std::numeric_limits<std::int64_t>::max());
  return line + fmt::format(" = -0x{:x}\n", -number);
}

std::string path_relative_to(const std::string& labels_path, const std::string& image_path) {
  const fs::path labels(labels_path);
  if (labels.empty() || !labels.has_relative_path()) return image_path;
  fs::path folder = labels.parent_path();
  // A bare file name such as `game.labels` has an empty parent, which stands for the current
  // directory.
  if (folder.empty()) folder = ".";
  const auto from = resolved_path(folder);
  const auto to = resolved_path(fs::path(image_path));
  if (!from || !to) return image_path;

  // Skips the elements both paths share, then climbs once for each folder element left and
  // descends along the rest of the image path. From `/p/build` to `/p/out/game.bin`, `/` and `p`
  // are shared, `build` gives `..`, and the result is `../out/game.bin`. Empty elements, as a
  // trailing separator yields, add no step.
  auto f = from->begin();
  auto t = to->begin();
  while (f != from->end() && t != to->end() && *f == *t) {
    ++f;
    ++t;
  }
  fs::path relative;
  for (; f != from->end(); ++f)
    if (!f->empty()) relative /= "..";
  for (; t != to->end(); ++t)
    if (!t->empty()) relative /= *t;
  return relative.string();
}

std::string labels_build_time_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // The literal `Z` claims UTC, so the time must go through `gmtime`, not local time.
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(now));
}

std::string assembly_labels_file_text(const AssemblyResult& assembly, const std::string& image_path,
                                      const std::optional<std::string>& image_digest, std::string_view built) {
  const AssemblerContext& ctx = assembly.symbols;
  std::string text = labels_file_header(assembly.source_path, path_relative_to(assembly.labels_path, image_path),
                                        image_digest, built);
  // The column lines up over every label of the assembly, exported or not.
  std::size_t longest = 0;
  for (const auto& entry : ctx.symbols.labels()) longest = std::max(longest, entry.first.size());
  const std::size_t width = longest + 1;

  for (const std::string& name : ctx.symbols.global_list) {
    // Lines follow the order of the global list. A numeric constant is tried first, then a label,
    // then a string constant; a name that is none of these gets no line.
    if (auto number = ctx_constant_value(ctx, name)) {
      text += format_label_line(name, width, ExprValue(*number));
    } else if (auto label = ctx_label_value(ctx, name)) {
      text += format_label_line(name, width, ExprValue(*label));
    } else if (auto string = ctx_constant_string(ctx, name)) {
      text += format_label_line(name, width, ExprValue(*string));
    }
  }
  return text;
}

}  // namespace morvane
