// Random edit sequences on real sources: after every edit, what the editor was last sent for
// each URI and the symbol answers of the edited documents equal those of a fresh server that
// opens the same texts. Catches state that leaks from one analysis into the next (stale
// snapshots, published lists not withdrawn, merges that keep old records).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "fake_client.hpp"
#include "lsp/document_backend.hpp"
#include "test_folder.hpp"

namespace morvane::lsp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One scenario: a folder to copy and the one or two documents opened from it.
struct Source {
  const char* folder;  // under tests/golden
  const char* main;
  const char* include;  // an included file opened too, or null
};

const Source kSources[] = {
    {"include", "search_path.asm", "include/nest.asm"},
    {"include", "nested_failures.asm", "include/uses_define.asm"},
    {"modules", "library_include.asm", "include/maths.asm"},
    {"messages", "static_assert_include.asm", "include/asserts.asm"},
    {"core", "labels.asm", nullptr},
};

// Some lines open or close a block without its partner, so one insertion can change the meaning of
// what follows. Others define and use the same names, which lets separate edits combine.
const char* const kInserted[] = {
    "  nop nop",          "extra_label:",     "  jp extra_label",  "  INCLUDE \"missing.inc\"", "  !message \"m\"",
    "  db 1, 2",          "  IF 1",           "  ENDIF",           ".local: ld a, 1",           "CONST = 5",
    "  ld a, CONST + 1",  "  MODULE edit",    "  ENDMODULE",       "  jr .local",               "  ld a, (ix+200)",
};

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an empty
// string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  // getline drops the line feed but leaves a carriage return in the line. A final line feed adds
  // no empty line, and empty text gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ends each line with a line feed, so "a\nb" comes back from split_lines as "a\nb\n". No lines
// give empty text.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Makes one edit at a random line: delete, duplicate, swap with the next, insert from kInserted,
// or overwrite one byte. The result may equal the input.
std::string random_edit(const std::string& text, std::mt19937& random) {
  std::vector<std::string> lines = split_lines(text);
  // Deleting the last remaining line leaves empty text for a later step. One empty line keeps pick
  // from being called with 0, where n - 1 would wrap around.
  if (lines.empty()) lines.emplace_back();
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::size_t at = pick(lines.size());
  switch (pick(5)) {
    case 0:
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 1:
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
      break;
    case 2:
      // The last line has no successor, so the text stays as it was.
      if (at + 1 < lines.size()) std::swap(lines[at], lines[at + 1]);
      break;
    case 3:
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), kInserted[pick(std::size(kInserted))]);
      break;
    default: {
      std::string& line = lines[at];
      const char replacements[] = " :,()$x1.";
      // The - 1 leaves out the terminating null, so one of nine characters is chosen. The target
      // is a byte, not a character. An empty line is skipped because pick needs at least one
      // choice.
      if (!line.empty()) line[pick(line.size())] = replacements[pick(sizeof replacements - 1)];
      break;
    }
  }
  return join_lines(lines);
}

// What a provider answers about a document's symbols: every symbol with its definition and
// references.
json symbol_answers(LspBackend& backend, const std::string& uri) {
  const DocumentSnapshot* snapshot = snapshot_for_uri(backend.snapshots, uri);
  // JSON null differs from the empty array of a document without symbols, so a snapshot that
  // exists on one server only is noticed.
  if (snapshot == nullptr) return nullptr;
  const SnapshotView view{uri, *snapshot};
  json out = json::array();
  for (const SymbolEntry& entry : snapshot_symbols(view)) {
    json refs = json::array();
    for (const LspLocation& location : reference_locations(view, entry.name))
      refs.push_back({location.uri, location.range.start_line});
    // Arrays keep their order, so the comparison also covers the order of symbols and of
    // references.
    out.push_back({entry.name, entry.kind, entry.location.uri, entry.location.range.start_line, refs});
  }
  return out;
}

// A URI that was never sent counts as an empty list. The edited server may have withdrawn a list
// by sending an empty one, while the fresh server never had a reason to mention that URI.
json last_sent(const testing::FakeClient& client, const std::string& uri) {
  const auto found = client.last.find(uri);
  return found == client.last.end() ? json::array() : found->second;
}

TEST(IncrementalAnalysis, EditSequencesEndWhereAFreshServerStarts) {
  const fs::path golden = fs::path(MORVANE_SOURCE_DIR) / "tests" / "golden";
  // One generator runs through all sources, so changing a source or the step count changes the
  // edits that come after it.
  std::mt19937 random(20261217);
  for (const Source& source : kSources) {
    // Works on a copy, with a project file that adds the include folder to the search path.
    morvane::testing::TestFolder folder{std::string("lsp_property_") + source.folder};
    fs::copy(golden / source.folder, folder.dir(), fs::copy_options::recursive);
    folder.write("morvane.toml", "[assembler]\ninclude_dirs = [\"include\"]\n");

    std::vector<std::pair<std::string, std::string>> documents;  // URI and current text
    for (const char* name : {source.main, source.include}) {
      if (name == nullptr) continue;
      const fs::path path = folder.dir() / name;
      documents.emplace_back("file://" + path.string(), read_file(path));
    }

    testing::FakeClient client;
    DocumentMethods methods(client);
    auto& notifications = methods.methods().notifications;
    for (const auto& [uri, text] : documents) notifications.at("textDocument/didOpen")(testing::open_params(uri, text));

    for (int step = 0; step < 25; ++step) {
      // These are references into documents, so the assignment below stores the new text there.
      // Later steps build on it and the fresh server opens it.
      auto& [uri, text] = documents[std::uniform_int_distribution<std::size_t>(0, documents.size() - 1)(random)];
      text = random_edit(text, random);
      notifications.at("textDocument/didChange")(testing::change_params(uri, text));

      testing::FakeClient fresh_client;
      DocumentMethods fresh(fresh_client);
      // Opens the documents in reverse, so the answers must not depend on the order of opening
      // either.
      for (auto it = documents.rbegin(); it != documents.rend(); ++it)
        fresh.methods().notifications.at("textDocument/didOpen")(testing::open_params(it->first, it->second));

      // The union of both sides finds a list that only one server sent, such as a stale one for an
      // included file.
      std::set<std::string> uris;
      for (const auto& entry : client.last) uris.insert(entry.first);
      for (const auto& entry : fresh_client.last) uris.insert(entry.first);
      for (const std::string& published : uris)
        ASSERT_EQ(last_sent(client, published), last_sent(fresh_client, published))
            << source.main << " step " << step << " " << published << "\n" << text;
      for (const auto& document : documents)
        ASSERT_EQ(symbol_answers(methods.backend(), document.first), symbol_answers(fresh.backend(), document.first))
            << source.main << " step " << step << " " << document.first << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace morvane::lsp
