// The language server's text features over any document text: nothing crashes or hangs, the
// formatter's edits never overlap, and formatting what it formatted changes nothing. The
// first byte picks the formatter's options and a position; the rest is the document.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/lsp/feature_test_util.hpp"
#include "lsp/folding.hpp"
#include "lsp/formatter.hpp"
#include "lsp/quick_fixes.hpp"
#include "lsp/rename_text.hpp"
#include "lsp/script_block_scan.hpp"
#include "lsp/signature_help.hpp"
#include "support/utf8.hpp"

using namespace morvane;
using namespace morvane::lsp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const FormatOptions options{static_cast<std::uint32_t>(pick & 7), (pick & 8) != 0, (pick & 16) != 0,
                              (pick & 32) != 0, (pick & 64) != 0};
  const std::vector<TextEdit> edits = format_text_edits(text, options);
  // Documents reach the server as JSON strings, so always as valid UTF-8.
  if (utf8_is_valid(text)) {
    if (!edits_are_disjoint(text, edits)) std::abort();
    const std::string formatted = apply_text_edits(text, edits);
    if (!format_text_edits(formatted, options).empty()) std::abort();
  }

  (void)folding_ranges(text);
  const std::uint32_t line = pick >> 4;
  (void)lsp_script_block_scan(text, line);
  (void)signature_help_at(text, line, pick);
  (void)include_file_name_range(text, line);
  (void)lsp_quick_fixes_for_diagnostic({"undefined `a`\nhelp: did you mean `b`?", line}, text);
  if (const auto line_text = nth_line(text, line)) {
    (void)mask_strings_and_comments(*line_text);
    (void)rename_edits(line, *line_text, "a.b");
    (void)rename_line_is_ambiguous(*line_text, "a.b");
  }
  return 0;
}
