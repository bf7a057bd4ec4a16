#include "assembler/include_file.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "assembler/assemble.hpp"
#include "assembler/block_state.hpp"
#include "assembler/statement_cursor.hpp"
#include "diag/source_file.hpp"
#include "support/input_file.hpp"
#include "support/labels_header.hpp"
#include "support/path_util.hpp"
#include "support/utf8.hpp"

namespace morvane {

namespace {

namespace fs = std::filesystem;

bool path_is_known(const Assembler& assembler, const fs::path& candidate) {
  std::error_code ec;
  (void)fs::status(candidate, ec);
  // status() fails for a path that does not exist; any other answer means the file system
  // has metadata for it.
  if (!ec) return true;
  return source_override_lookup(assembler.documents, candidate.string()) != nullptr;
}

// "a -> b -> c": the stack from its first entry that names the same file as `display`.
std::optional<std::string> circular_chain(const SessionState& s, const std::string& path,
                                          const std::string& display) {
  const std::string canonical = path_try_canonical(path);
  for (std::size_t i = 0; i < s.file_names.size(); ++i) {
    const std::string& name = s.file_names[i];
    // Compared by canonical path too, so `./a.asm` inside a.asm is caught.
    if (name != display && path_try_canonical(name) != canonical) continue;
    std::string chain;
    for (std::size_t j = i; j < s.file_names.size(); ++j) chain += s.file_names[j] + " -> ";
    return chain + display;
  }
  return std::nullopt;
}

// The INCLUDE statement as the nested file finds it. The nested statement loop replaces it;
// putting it back lets the tokens after the file name run as a further statement and keeps
// the INCLUDE line's text for the diagnostics that follow.
struct SavedStatement {
  StatementCursor statement;
  std::string line_text;
  std::vector<LexToken> line_tokens_copy;
  std::int64_t column = 0;
  std::int64_t statement_location = 0;
  bool indented = false;

  static SavedStatement take(Assembler& assembler) {
    const SessionState& s = assembler.ctx.session;
    return SavedStatement{stmt_set_aside(assembler), s.line_text, s.line_tokens_copy, s.column,
                          s.statement_location,      s.indented};
  }
  void restore(Assembler& assembler) {
    SessionState& s = assembler.ctx.session;
    stmt_resume(assembler, std::move(statement));
    s.line_text = line_text;
    s.line_tokens_copy = line_tokens_copy;
    s.column = column;
    s.statement_location = statement_location;
    s.indented = indented;
  }
};

// A labels file written by an earlier build names the image it describes and that image's
// digest; when the image has been rebuilt since, the values it defines may be out of date.
// The check only warns: the file is assembled either way.
void check_labels_file(Assembler& assembler, const std::string& path, const std::string& display) {
  auto text = read_source_text(assembler.documents, path);
  if (!text) return;
  const std::string_view first_line = std::string_view(*text).substr(0, text->find('\n'));
  const auto end = first_line.find_last_not_of(" \t\r");
  if (end == std::string_view::npos || first_line.substr(0, end + 1) != "; morvane-labels 1") return;
  const auto image = labels_file_header_value(*text, "image");
  const auto digest = labels_file_header_value(*text, "blake3");
  if (!image || !digest) return;
  const fs::path folder = fs::path(display).parent_path();
  const std::string image_path = folder.empty() ? *image : (folder / *image).string();
  const auto actual = file_blake3_hex(image_path);
  if (!actual) {
    assembler.warnings.push_back(ctx_report_at(
        assembler.ctx, AsmError::make(AsmErrorKind::UnreadableLabelsImage, display, *image), Severity::Info));
  } else if (*actual != *digest) {
    asm_warn_plain(assembler, AsmError::make(AsmErrorKind::StaleLabelsFile, display, *image));
  }
}

// The file is entered: the list learns of it with the file and line of the INCLUDE statement.
void note_entered(Assembler& assembler, const std::string& path, const std::string& display) {
  const SessionState& s = assembler.ctx.session;
  assembler.entered_files.push_back(EnteredFile{display, s.file_names.empty() ? std::string() : s.file_names.back(),
                                                s.line_numbers.empty() ? 0 : s.line_numbers.back(), path});
}

}  // namespace

std::string include_display_path(const std::string& path) {
  if (utf8_is_valid(path)) return path;
  std::string out;
  std::size_t pos = 0;
  while (pos < path.size()) utf8_append(out, utf8_decode(path, pos));
  return out;
}

Result<std::string, AsmDiagnostic> resolve_source_file(const Assembler& assembler, const std::string& name) {
  const SessionState& s = assembler.ctx.session;
  std::vector<fs::path> directories;
  directories.push_back(s.file_names.empty() ? fs::path() : fs::path(s.file_names.back()).parent_path());
  for (const std::string& dir : assembler.include_dirs) directories.emplace_back(dir);
  std::vector<fs::path> tried;
  for (const fs::path& dir : directories) {
    const fs::path candidate = dir.empty() ? fs::path(name) : dir / name;
    if (path_is_known(assembler, candidate)) return candidate.string();
    tried.push_back(candidate);
  }
  for (const TargetOutput& output : assembler.target_outputs) {
    const std::string written = path_try_canonical(output.output_path);
    for (const fs::path& candidate : tried) {
      if (!path_components_eq(path_try_canonical(candidate.string()), written)) continue;
      return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::FileWrittenByOtherTarget, name,
                                                        output.target_name, assembler.target_name))};
    }
  }
  return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::FileNotFound, name))};
}

Result<std::vector<std::uint8_t>, AsmDiagnostic> read_binary_file(const Assembler& assembler,
                                                                  const std::string& path,
                                                                  const std::string& display) {
  const auto failure = [&](const std::string& reason) {
    return Err{diag_fatal(display, fmt::format("cannot read `{}`: {}", display, reason))};
  };
  if (const std::string* text = source_override_lookup(assembler.documents, path)) {
    if (text->size() > kMaxBinaryFileBytes)
      return failure(fmt::format("file is larger than {} MiB", kMaxBinaryFileBytes >> 20));
    return std::vector<std::uint8_t>(text->begin(), text->end());
  }
  auto bytes = read_whole_binary_file(path, kMaxBinaryFileBytes);
  if (!bytes) return failure(bytes.error().reason);
  return std::move(bytes).value();
}

Result<void, AsmDiagnostic> include_source_file(Assembler& assembler, const std::string& path,
                                                const std::string& display) {
  SessionState& s = assembler.ctx.session;
  if (auto chain = circular_chain(s, path, display))
    return Err{asm_error_at(assembler, AsmError::make(AsmErrorKind::CircularInclude, *chain))};
  if (s.file_names.size() >= kMaxIncludeDepth) {
    return Err{asm_error_at(
        assembler, AsmError::make(AsmErrorKind::GeneralError,
                                  fmt::format("INCLUDE nests deeper than {} files", kMaxIncludeDepth)))};
  }
  asm_verbose_info(assembler, fmt::format("including `{}`", display));
  check_labels_file(assembler, path, display);

  // What the nested file may leave behind when its reading stops half-way.
  const std::size_t file_depth = s.file_names.size();
  const std::size_t condition_depth = assembler.conditional_levels.size();
  SavedStatement saved = SavedStatement::take(assembler);
  Result<void, AsmDiagnostic> assembled{};
  if (const std::string* document = source_override_lookup(assembler.documents, path)) {
    note_entered(assembler, path, display);
    assembled = asm_assemble_in_memory(assembler, *document, display);
  } else {
    auto text = read_source_file(path);
    if (!text) {
      saved.restore(assembler);
      AsmDiagnostic diag = std::move(text).error();
      diag.file = display;
      return Err{std::move(diag)};
    }
    note_entered(assembler, path, display);
    assembled = asm_include_file_statements(assembler, std::move(text).value(), display);
  }
  saved.restore(assembler);
  if (!assembled) {
    // A reader error ends the file early; its levels are dropped so that the including
    // file goes on at its own position, under its own conditions.
    cond_close_to_depth(assembler, condition_depth, false);
    while (s.file_names.size() > file_depth) session_pop(assembler.ctx);
    return assembled;
  }
  if (s.virtual_block && s.virtual_block->file == display) {
    const VirtualBlock& block = *s.virtual_block;
    AsmDiagnostic diag = asm_error_at(
        assembler, AsmError::make(AsmErrorKind::Unterminated,
                                  fmt::format("`!virtual` block at {}",
                                              format_hex_word(static_cast<std::uint64_t>(block.address)))));
    diag.help = fmt::format("opened at {}:{} and still open at the end of that file", block.file, block.line);
    return Err{std::move(diag)};
  }
  return {};
}

}  // namespace morvane
