/*
 * Loads source text and creates output files, turning each failure into a fatal diagnostic that
 * names the path it concerns. read_source_text asks the overrides first and goes to disk through
 * read_source_file only when they give no text. Output takes two steps: create_output_file hands
 * the caller an AtomicOutputFile, and commit_output_file puts it in place once its contents are
 * written.
 */
#include "diag/source_file.hpp"

#include <fmt/format.h>

#include "support/input_file.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

AsmDiagnostic read_failure(std::string_view path, std::string_view reason) {
  return diag_fatal(path, fmt::format("cannot read `{}`: {}", path, reason));
}

}  // namespace

const std::string* source_override_lookup(const SourceOverrides& overrides, std::string_view path) {
  // An empty map returns before the path is canonicalised, so a run without overrides skips that
  // work for each lookup.
  if (overrides.empty()) return nullptr;
  return path_map_get(overrides, path_try_canonical(path));
}

Result<std::string, AsmDiagnostic> read_source_text(const SourceOverrides& overrides, std::string_view path) {
  if (const std::string* text = source_override_lookup(overrides, path)) return *text;
  return read_source_file(path);
}

Result<std::string, AsmDiagnostic> read_source_file(std::string_view path) {
  auto text = read_whole_file(std::string(path), kMaxSourceFileBytes);
  if (!text) {
    const InputFileError& error = text.error();
    if (error.at_open) return Err{diag_fatal(path, fmt::format("cannot open `{}`: {}", path, error.reason))};
    return Err{read_failure(path, error.reason)};
  }
  // The check covers the whole text before any is returned, so a single malformed sequence refuses
  // the file.
  if (!utf8_is_valid(*text)) return Err{read_failure(path, "stream did not contain valid UTF-8")};
  return std::move(text).value();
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
