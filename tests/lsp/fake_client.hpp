// A ClientSink that keeps what the server sent, for driving the document methods directly.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/method_table.hpp"

namespace morvane::lsp::testing {

struct FakeClient final : ClientSink {
  struct Log {
    int type;
    std::string text;
  };
  std::vector<Log> logs;
  std::vector<std::pair<std::string, nlohmann::json>> publishes;  // in the order sent
  // `clear` leaves this alone, so a test can reset the counts and still ask what the client shows
  // at present.
  std::map<std::string, nlohmann::json> last;                     // URI -> list last sent

  // The views are copied into strings because they need not outlive the call.
  void log_message(int type, std::string_view text) override { logs.push_back({type, std::string(text)}); }
  void publish_diagnostics(std::string_view uri, nlohmann::json diagnostics) override {
    // The list is copied here and moved on the next line; swapping the two would record an empty
    // value.
    publishes.emplace_back(std::string(uri), diagnostics);
    last[std::string(uri)] = std::move(diagnostics);
  }
  void clear() {
    logs.clear();
    publishes.clear();
  }
};

inline nlohmann::json open_params(const std::string& uri, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "z80"}, {"version", 1}, {"text", text}}}};
}
// One change without a range, which in the protocol replaces the whole text.
inline nlohmann::json change_params(const std::string& uri, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", text}}}}};
}
inline nlohmann::json uri_params(const std::string& uri) { return {{"textDocument", {{"uri", uri}}}}; }

}  // namespace morvane::lsp::testing
