// The seam between the language server's protocol layer (framing, dispatch, life cycle)
// and the work behind each method (documents, analysis, requests). The protocol layer owns
// the life-cycle methods (initialize, initialized, shutdown, exit, $/cancelRequest) and
// calls a handler of this table only once the client is initialized and has not shut down.
// Handlers run one at a time, on one thread, in the order the messages arrived.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <unordered_map>

#include "support/result.hpp"

namespace morvane::lsp {

// A JSON-RPC error answer.
struct RpcError {
  int code = 0;
  std::string message;
};

// What the server may send the editor on its own: log lines and diagnostics.
class ClientSink {
 public:
  virtual ~ClientSink() = default;
  // window/logMessage; type 3 is Info, 2 is Warning.
  virtual void log_message(int type, std::string_view text) = 0;
  // textDocument/publishDiagnostics with the full list for one URI, no version.
  virtual void publish_diagnostics(std::string_view uri, nlohmann::json diagnostics) = 0;
  // The same with the list already written as JSON text: the array's elements, separated by
  // commas, without its brackets, in parts that joined make it. A long list is sent without
  // ever being a JSON value or copied. The default reads the text back into one.
  virtual void publish_diagnostics_text(std::string_view uri, const std::vector<std::string_view>& elements) {
    std::string array = "[";
    for (std::string_view part : elements) array += part;
    array += ']';
    publish_diagnostics(uri, nlohmann::json::parse(array));
  }
};

// The result of a request: its JSON result (null when there is nothing to say) or an error.
using RequestResult = Result<nlohmann::json, RpcError>;
using RequestHandler = std::function<RequestResult(const nlohmann::json& params)>;
using NotificationHandler = std::function<void(const nlohmann::json& params)>;
// A request whose result can be long (tens of thousands of items) answers with the result
// already written as JSON text, never made a JSON value.
using TextRequestResult = Result<std::string, RpcError>;
using TextRequestHandler = std::function<TextRequestResult(const nlohmann::json& params)>;

struct MethodTable {
  std::unordered_map<std::string, RequestHandler> requests;
  std::unordered_map<std::string, TextRequestHandler> text_requests;  // methods not in `requests`
  std::unordered_map<std::string, NotificationHandler> notifications;
  // Notifications that a newer one of the same method for the same document (the same
  // params.textDocument.uri), already waiting in the queue, makes moot: the handler here runs
  // in its place (a change takes its text but leaves the analysis to the newer change).
  std::unordered_map<std::string, NotificationHandler> superseded;
};

// What initialize hands on to the methods behind the table: the workspace root (rootUri
// turned into a local path) and the device of the initialization option "target".
struct InitializeInfo {
  std::optional<std::string> workspace_root;
  std::optional<std::string> chosen_target;
};

// The methods behind the table, made once per server run with the client handle.
class MethodProvider {
 public:
  virtual ~MethodProvider() = default;
  // Called once, when the first initialize request is answered.
  virtual void on_initialize(const InitializeInfo& info) = 0;
  virtual MethodTable& methods() = 0;
};

using MethodProviderFactory = std::function<std::unique_ptr<MethodProvider>(ClientSink& client)>;

}  // namespace morvane::lsp
