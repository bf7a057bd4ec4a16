// JSON-RPC 2.0 messages of the language server: incoming bodies sorted into requests,
// notifications, responses and faulty messages, and the texts of the outgoing ones.
// Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "lsp/method_table.hpp"

namespace morvane::lsp {

// Error codes of the protocol.
namespace rpc_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestCancelled = -32800;
}  // namespace rpc_code

struct IncomingMessage {
  enum class Kind {
    Request,       // method, id and params
    Notification,  // method and params
    Response,      // an answer to a request of ours (the server sends none)
    Invalid,       // JSON that is no request or notification; id when one could be read
    ParseError,    // a body that is not JSON
  };
  Kind kind = Kind::Invalid;
  nlohmann::json id;  // a number or a text; null when there is none
  std::string method;
  nlohmann::json params;  // an object or an array; null when absent
};

IncomingMessage parse_message(std::string_view body);

// Outgoing message bodies. Texts that are not valid UTF-8 are written with replacement characters.
std::string response_body(const nlohmann::json& id, const nlohmann::json& result);
std::string error_body(const nlohmann::json& id, const RpcError& error);
std::string notification_body(std::string_view method, const nlohmann::json& params);

}  // namespace morvane::lsp
