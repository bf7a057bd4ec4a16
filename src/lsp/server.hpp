// The language server's protocol side: the serve loop over a byte stream pair, the life
// cycle of the protocol (initialize, initialized, shutdown, exit), cancellation and the
// answers for everything that reaches no method of the table.
// A reader thread reads and sorts the incoming messages and queues them; the thread that
// calls serve runs them one at a time, in the order they arrived. Replies and the server's
// own notifications are written whole, one at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lsp/method_table.hpp"
#include "lsp/rpc_frame.hpp"
#include "lsp/rpc_message.hpp"
#include "support/result.hpp"

namespace morvane::lsp {

enum class LogLevel { Warning, Error };
// Where the server's own log lines go (standard error under --lsp).
using ServerLog = std::function<void(LogLevel level, std::string_view text)>;

struct ServeOptions {
  // Builds the methods behind the table once per run; empty means no methods at all.
  MethodProviderFactory provider_factory;
  // Empty means the lines are dropped.
  ServerLog log;
  // The verbose log's lines (how the process was set up); empty means they are dropped.
  std::function<void(std::string_view text)> verbose_log;
};

// How the serve loop ended.
enum class ServeEnd { EndOfInput, Exit, WriteFailed };

// A provider with an empty method table: every method but the life cycle's is unknown.
std::unique_ptr<MethodProvider> make_empty_method_provider(ClientSink& client);

// The initialize result: the server's capabilities and its name and version.
nlohmann::json initialize_result();
// What initialize hands on: the workspace root from rootUri (when it names a local file
// path) and the device of the option "target" (only a JSON string counts).
InitializeInfo read_initialize_params(const nlohmann::json& params);

// One connection's protocol states and the routing of its messages, without threads: serve
// runs one on its handler thread (and answers cancellations through it from the reader); the
// frame fuzzer drives one directly. Writes are whole and serialized.
class ServerSession {
 public:
  ServerSession(ByteSink& output, const ServeOptions& options);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // Handles one message in full (never `exit` or `$/cancelRequest`, which take effect on arrival);
  // `superseded`: a newer notification of the same method for the same document is queued
  // (see MethodTable::superseded).
  void handle(const IncomingMessage& message, bool superseded = false);
  // Whether a newer notification of this one's method for the same document would make it moot.
  bool can_be_superseded(const IncomingMessage& message) const;
  // Writes one message body; false once the client is gone.
  bool write(std::string_view body);
  bool client_gone() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Serves the messages of `input` until its end, an `exit` notification, or a failed write.
ServeEnd serve(ByteSource& input, ByteSink& output, const ServeOptions& options);

// Serves the client on standard input and output. Standard output is kept for the protocol
// and file descriptor 1 is pointed at standard error first, so that nothing printed by other
// code can reach the client. The error text says why the server could not start.
Result<ServeEnd, std::string> lsp_run_server(const ServeOptions& options);

}  // namespace morvane::lsp
