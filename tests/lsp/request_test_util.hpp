// A backend holding the analysis of a small project on disk, with the request methods
// registered, for driving the request handlers directly.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "assembler/assemble.hpp"
#include "lsp/document_backend.hpp"
#include "lsp/fake_client.hpp"
#include "lsp/request_methods.hpp"
#include "lsp/text_position.hpp"
#include "support/assemble_fixture.hpp"

namespace morvane::lsp::testing {

inline std::string fixture_path(const std::string& project, const std::string& file) {
  return std::string(MORVANE_SOURCE_DIR) + "/tests/lsp/fixtures/" + project + "/" + file;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline std::string file_uri(const std::string& path) { return path_to_file_uri(path).value(); }

class RequestBackend {
 public:
  RequestBackend() { register_request_methods(backend, table); }

  // Assembles `path` (its text from `text`, or from disk) as its own unit, as the server's
  // analysis does with no project, stores the snapshot under its URI and opens the document
  // with that text.
  std::string analyse(const std::string& path, std::optional<std::string> text = std::nullopt) {
    const std::string source = text ? *text : read_text(path);
    Assembler assembler = morvane::testing_support::test_assembly(morvane::testing_support::test_settings(path));
    asm_assemble_document(assembler, source, path);
    EXPECT_TRUE(assembler.errors.empty())
        << assembler.errors.front().message << " at " << assembler.errors.front().line;
    const std::string uri = file_uri(path);
    backend.snapshots.snapshots[uri] = snapshot_from_result(take_assembly_result(assembler));
    backend.snapshots.aliases[uri] = uri;
    backend.documents[uri] = source;
    return uri;
  }
  void open(const std::string& uri, const std::string& text) { backend.documents[uri] = text; }

  // The result of a request; a failure of the test when it answered an error.
  nlohmann::json request(const std::string& method, const nlohmann::json& params) {
    EXPECT_TRUE(table.requests.count(method) != 0 || table.text_requests.count(method) != 0) << method;
    if (table.requests.count(method) == 0 && table.text_requests.count(method) == 0) return nullptr;
    auto result = raw_request(method, params);
    EXPECT_TRUE(result.ok()) << method << ": " << (result.ok() ? "" : result.error().message);
    return result.ok() ? *result : nlohmann::json();
  }
  // A method that answers with JSON text gives that text read back as a value.
  RequestResult raw_request(const std::string& method, const nlohmann::json& params) {
    if (const auto text = table.text_requests.find(method); text != table.text_requests.end()) {
      auto result = text->second(params);
      if (!result.ok()) return Err{result.error()};
      return nlohmann::json::parse(*result);
    }
    return table.requests.at(method)(params);
  }

  FakeClient client;
  LspBackend backend{client};
  MethodTable table;
};

inline nlohmann::json at(const std::string& uri, std::uint32_t line, std::uint32_t character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

inline nlohmann::json range_json(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1) {
  return {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}};
}

inline nlohmann::json location_json(const std::string& uri, std::uint32_t line) {
  return {{"uri", uri}, {"range", range_json(line, 0, line, 0)}};
}

}  // namespace morvane::lsp::testing
