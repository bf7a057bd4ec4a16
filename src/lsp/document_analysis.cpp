// analyse_document and lsp_reanalyse_dependents. Every analysis is a whole in-memory
// assembly of its unit: a full assembly of a 10,000-line source takes a few milliseconds
// (bench/bench_lsp_analysis.cpp), so no state is carried from one analysis to the next and
// the result is always that of the current settings and texts.
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "assembler/assemble.hpp"
#include "diag/console.hpp"
#include "diag/source_file.hpp"
#include "formats/output_stage.hpp"
#include "lsp/document_backend.hpp"
#include "lsp/protocol_conversions.hpp"
#include "lsp/server_heap.hpp"
#include "lsp/text_position.hpp"
#include "project/make_assembly.hpp"
#include "support/path_util.hpp"

namespace morvane::lsp {

namespace {

// Open documents by canonical path, the analysed text in place of the stored one (which is
// not copied first).
SourceOverrides open_sources(const LspBackend& backend, std::string_view document_path, std::string text) {
  SourceOverrides out;
  const std::string document = path_try_canonical(document_path);
  for (const auto& [uri, stored] : backend.documents)
    if (auto path = url_to_file_path(uri))
      if (std::string canonical = path_try_canonical(*path); canonical != document)
        out[std::move(canonical)] = stored;
  out[document] = std::move(text);
  return out;
}

struct AnalysisResult {
  std::vector<std::string> log_lines;
  UnitDiagnostics diagnostics;
};

// The URI a diagnostic's file is published under: its file URI; for a document that is no
// file, its own URI (the analysis assembled it under the URI text).
std::optional<std::string> diagnostic_uri(const std::string& file, const AnalysedUnit& unit) {
  if (auto uri = path_to_file_uri(file)) return uri;
  if (file == unit.path) return unit.key;
  return std::nullopt;
}

PublishedDiagnostic out_of_memory_diagnostic() {
  PublishedDiagnostic d;
  d.range = LspRange{0, 0, 0, 1};
  d.severity = kSeverityError;
  d.source = "morvane";
  d.message = "this file is too large to analyse within the language server's memory";
  return d;
}

// Whether a diagnostic goes to the client's list (else: dropped, or a log line).
bool listed(const AsmDiagnostic& d) { return d.severity != Severity::Info && d.severity != Severity::Message; }

// Converts the assembly's diagnostics into the lists and lets each record go once converted:
// the records and the text they become are not held whole at once.
void collect(AssemblyResult& assembly, const AnalysedUnit& unit, AnalysisResult& result) {
  // Diagnostics come in runs of one file: its URI and list are looked up once per run. The
  // lists are counted first and made to size, rather than grown by doubling, each growth a
  // copy of all the text before it.
  std::optional<std::string> last_file;
  PublishedList* last_list = nullptr;
  const auto list_of = [&](const AsmDiagnostic& d) {
    if (!last_file || *last_file != d.file) {
      const auto uri = diagnostic_uri(d.file, unit);
      last_file = d.file;
      last_list = uri ? &result.diagnostics[*uri] : nullptr;
    }
    return last_list;
  };
  std::map<PublishedList*, std::size_t> counts;
  for (const auto* list : {&assembly.errors, &assembly.warnings})
    for (const AsmDiagnostic& d : *list)
      if (listed(d))
        if (auto* to = list_of(d)) ++counts[to];
  for (const auto& [to, count] : counts) to->reserve(count);
  // The heap may have grown for the assembly: what it grew by is marked for 2 MiB pages
  // before the text is written into it, not after the message.
  advise_server_heap();
  last_file.reset();

  for (AsmDiagnostic& d : assembly.errors) {
    if (auto* to = list_of(d)) to->add(lsp_diagnostic_from_error(d));
    d = AsmDiagnostic{};
  }
  std::vector<AsmDiagnostic>().swap(assembly.errors);
  for (AsmDiagnostic& d : assembly.warnings) {
    if (d.severity == Severity::Message)
      result.log_lines.push_back(fmt::format("{}:{}: {}", d.file, d.line, d.message));
    if (listed(d))
      if (auto* to = list_of(d)) to->add(lsp_diagnostic_from_error(d));
    d = AsmDiagnostic{};
  }
  std::vector<AsmDiagnostic>().swap(assembly.warnings);
  // Once the records are gone: finding repeats takes a table of its own.
  for (auto& [uri, list] : result.diagnostics) list.drop_repeats();
}

}  // namespace

void lsp_publish_diagnostics(LspBackend& backend, const std::vector<std::string>& uris) {
  // Sent straight from the store's text: no records, no JSON value, and no copy unless
  // several units report on the URI.
  std::string merged;
  for (const std::string& uri : uris)
    backend.client.publish_diagnostics_text(uri, published_text_for_uri(backend.published, uri, merged));
}

ProjectContext lsp_project_for_document(LspBackend& backend, std::string_view uri,
                                        const std::optional<std::string>& device) {
  const auto folder = uri_parent_folder(uri);
  if (!folder) return ProjectContext{};
  const auto root = lsp_find_project_root(*folder, backend.workspace_root);
  return lsp_load_workspace_project(uri_to_path_string(uri), root, device, backend.project_cache);
}

void lsp_forget_project_of_document(LspBackend& backend, std::string_view uri) {
  if (!uri_parent_folder(uri)) return;
  lsp_invalidate_cached_project(uri_to_path_string(uri), backend.workspace_root, backend.project_cache);
}

AnalysedUnit lsp_analysed_unit(const ProjectContext& context, std::string_view uri) {
  AnalysedUnit unit;
  unit.path = context.included_by ? *context.included_by : uri_to_path_string(uri);
  auto key = path_to_file_uri(unit.path);
  unit.key = key ? std::move(*key) : std::string(uri);
  return unit;
}

void analyse_document(LspBackend& backend, std::string_view uri, std::string text) {
  const std::string document_uri(uri);
  const std::string document_path = uri_to_path_string(uri);
  const ProjectContext context = lsp_project_for_document(backend, uri, backend.chosen_target);

  auto [line, type] = project_context_line(context, document_path);
  if (auto& last = backend.context_lines[document_uri]; last != line) {
    backend.client.log_message(static_cast<int>(type), line);
    last = std::move(line);
  }

  const AnalysedUnit unit = lsp_analysed_unit(context, uri);
  // The unit's last snapshot goes before the assembly starts, not after: no request is
  // answered while an analysis runs, and keeping it would hold two assemblies' symbol tables
  // at once, the largest part of the server's memory.
  backend.snapshots.snapshots.erase(unit.key);
  const HeapPrefault prefault;
  BuildSettings settings = context.settings;
  settings.source = unit.path;
  AnalysisResult result;
  std::unique_ptr<AssemblyResult> assembly;
  try {
    std::unique_ptr<Assembler> assembler = make_assembly(
        settings, AssemblyRequest{AssemblyUse::Analysis, open_sources(backend, document_path, std::move(text)), {}});
    {
      // Whatever the assembly prints (`!message`, test results) is dropped: standard output
      // carries protocol messages only, and messages reach the client as log lines below.
      ConsoleRedirect quiet(nullptr);
      if (auto main_text = read_source_text(assembler->documents, unit.path); !main_text) {
        assembler->errors.push_back(std::move(main_text).error());
        assembly = std::make_unique<AssemblyResult>(take_assembly_result(*assembler));
      } else {
        asm_assemble_document(*assembler, std::move(main_text).value(), unit.path);
        complete_assembly(*assembler, settings);
        assembly = std::make_unique<AssemblyResult>(take_assembly_result(*assembler));
        if (assembly->errors.empty()) {
          // The output is made in memory and dropped, so that its checks are the build's.
          if (auto checked = check_all_outputs(*assembly, settings.output); !checked)
            assembly->errors.push_back(std::move(checked).error());
        }
      }
    }
    // The pass state is let go before the diagnostics are converted.
    assembler.reset();
    collect(*assembly, unit, result);
  } catch (const std::bad_alloc&) {
    // The unit needs more memory than the server may take: it is not analysed, and says so.
    assembly.reset();
    result = AnalysisResult{};
    result.diagnostics[unit.key].add(out_of_memory_diagnostic());
  }

  if (auto& logged = backend.log_lines[document_uri]; logged != result.log_lines) {
    for (const std::string& log_line : result.log_lines)
      backend.client.log_message(static_cast<int>(MessageType::Info), log_line);
    logged = result.log_lines;
  }

  if (assembly) backend.snapshots.snapshots[unit.key] = snapshot_from_result(std::move(*assembly));
  backend.snapshots.aliases[document_uri] = unit.key;
  backend.snapshots.text_indexes.erase(document_uri);

  std::set<std::string> to_publish;
  for (const auto& entry : result.diagnostics) to_publish.insert(entry.first);
  if (const auto previous = backend.published.find(unit.key); previous != backend.published.end())
    for (const auto& entry : previous->second) to_publish.insert(entry.first);
  // The lists this analysis replaces are freed once the new ones are out, like the snapshot.
  UnitDiagnostics replaced_diagnostics = std::exchange(backend.published[unit.key], std::move(result.diagnostics));
  const std::vector<std::string> uris(to_publish.begin(), to_publish.end());
  try {
    lsp_publish_diagnostics(backend, uris);
  } catch (const std::bad_alloc&) {
    // Too many diagnostics to write out: the unit reports the one that says so instead.
    replaced_diagnostics.clear();
    backend.snapshots.snapshots.erase(unit.key);
    backend.published[unit.key] = UnitDiagnostics{{unit.key, {out_of_memory_diagnostic()}}};
    to_publish.insert(unit.key);
    lsp_publish_diagnostics(backend, std::vector<std::string>(to_publish.begin(), to_publish.end()));
  }
}

void lsp_reanalyse_dependents(LspBackend& backend, std::string_view uri) {
  const auto changed_path = url_to_file_path(uri);
  if (!changed_path) return;
  const std::string changed = path_try_canonical(*changed_path);
  const auto own = backend.snapshots.aliases.find(std::string(uri));
  const std::optional<std::string> own_unit =
      own == backend.snapshots.aliases.end() ? std::nullopt : std::optional<std::string>(own->second);

  // Unit key -> whether its snapshot entered the changed file, decided once per unit.
  std::map<std::string, bool> enters;
  const auto unit_enters = [&](const std::string& key) {
    if (const auto known = enters.find(key); known != enters.end()) return known->second;
    bool found = false;
    if (const auto snapshot = backend.snapshots.snapshots.find(key); snapshot != backend.snapshots.snapshots.end())
      found = std::any_of(snapshot->second->files.begin(), snapshot->second->files.end(), [&](const EnteredFile& f) {
        return path_components_eq(path_try_canonical(f.path), changed);
      });
    return enters[key] = found;
  };
  // Unit key -> the document URI that sorts first among its candidates.
  std::map<std::string, std::string> chosen;
  for (const auto& [document, key] : backend.snapshots.aliases) {
    if (own_unit && *own_unit == key) continue;
    if (!unit_enters(key)) continue;
    auto [slot, inserted] = chosen.emplace(key, document);
    if (!inserted && document < slot->second) slot->second = document;
  }
  for (const auto& [key, document] : chosen) {
    const auto text = backend.documents.find(document);
    if (text == backend.documents.end()) continue;
    analyse_document(backend, document, text->second);
  }
}

}  // namespace morvane::lsp
