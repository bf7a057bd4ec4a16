// The language server's document state and the work behind the document notifications:
// the stores of open documents, snapshots, published diagnostics and logged lines; the
// analysis of a document (an in-memory assembly in its project's context); and the
// handlers of didOpen, didChange, didSave and didClose.
//
// The protocol layer runs every handler on one thread, one message at a time, so the
// stores are plain members without locks, and an analysis always runs to its end (its
// publishes included) before the next message is looked at: an older analysis can never
// publish over a newer one. Keep it that way; handlers running concurrently would need a
// lock per store and an order between them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lsp/document_snapshot.hpp"
#include "lsp/method_table.hpp"
#include "lsp/project_context.hpp"
#include "lsp/published_diagnostics.hpp"

namespace morvane::lsp {

struct LspBackend {
  explicit LspBackend(ClientSink& client_sink) : client(client_sink) {}

  ClientSink& client;
  SnapshotStore snapshots;
  std::map<std::string, std::string> documents;  // document URI -> its full text, as last analysed
  // Document URI -> its text after a change that a newer queued change superseded: the newer
  // change starts from it, and the requests in between still see the analysed text.
  std::unordered_map<std::string, std::string> unanalysed;
  std::optional<std::string> workspace_root;
  std::optional<std::string> chosen_target;  // the device the client asked for
  PublishedStore published;
  std::unordered_map<std::string, std::vector<std::string>> log_lines;  // document URI -> lines last logged
  std::unordered_map<std::string, std::string> context_lines;           // document URI -> context line last logged
  ProjectCache project_cache;
};

// The context of a document (the default one for a document that is no file).
ProjectContext lsp_project_for_document(LspBackend& backend, std::string_view uri,
                                        const std::optional<std::string>& device);
// Drops the cached target claims of the project a document belongs to.
void lsp_forget_project_of_document(LspBackend& backend, std::string_view uri);

// The unit a document is assembled as: the main file of the target that includes it, else
// the document itself. Its key names the unit's snapshot and published diagnostics.
struct AnalysedUnit {
  std::string path;
  std::string key;
};
AnalysedUnit lsp_analysed_unit(const ProjectContext& context, std::string_view uri);

// Assembles the document (its text as given) within its project, logs its context line and
// messages when they changed, stores the unit's snapshot and publishes the diagnostics of
// every file the unit reported on now or last time.
void analyse_document(LspBackend& backend, std::string_view uri, std::string text);
// Analyses again one open document of every other unit whose last assembly entered the file
// of `uri`.
void lsp_reanalyse_dependents(LspBackend& backend, std::string_view uri);
// Sends each URI, in order, what every unit reports for it now (an empty list clears it).
void lsp_publish_diagnostics(LspBackend& backend, const std::vector<std::string>& uris);

void lsp_did_open(LspBackend& backend, const nlohmann::json& params);
void lsp_did_change(LspBackend& backend, const nlohmann::json& params);
// A change that a newer queued change to the same document supersedes: its text is kept for
// that change, and nothing is analysed.
void lsp_did_change_superseded(LspBackend& backend, const nlohmann::json& params);
void lsp_did_save(LspBackend& backend, const nlohmann::json& params);
void lsp_did_close(LspBackend& backend, const nlohmann::json& params);

// The method provider of the document notifications; the request handlers of the other
// features add themselves to its table and read the same backend.
class DocumentMethods final : public MethodProvider {
 public:
  explicit DocumentMethods(ClientSink& client);
  void on_initialize(const InitializeInfo& info) override;
  MethodTable& methods() override { return table_; }
  LspBackend& backend() { return backend_; }

 private:
  LspBackend backend_;
  MethodTable table_;
};

std::unique_ptr<MethodProvider> make_document_methods(ClientSink& client);

}  // namespace morvane::lsp
