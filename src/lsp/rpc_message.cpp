#include "lsp/rpc_message.hpp"

#include "lsp/json_long_strings.hpp"

namespace morvane::lsp {

using nlohmann::json;

namespace {

bool valid_id(const json& id) { return id.is_number_integer() || id.is_string(); }

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

IncomingMessage parse_message(std::string_view body) {
  IncomingMessage msg;
  // A document's text is the one long string of most bodies: it is decoded without the
  // library reading it a character at a time.
  json value = parse_json_body(body);
  if (value.is_discarded()) {
    msg.kind = IncomingMessage::Kind::ParseError;
    return msg;
  }
  if (!value.is_object()) return msg;

  auto id = value.find("id");
  bool has_id = id != value.end();
  if (has_id && valid_id(*id)) msg.id = *id;
  auto version = value.find("jsonrpc");
  if (version == value.end() || *version != "2.0") return msg;

  auto method = value.find("method");
  if (method == value.end()) {
    if (has_id && (value.contains("result") || value.contains("error"))) {
      msg.kind = IncomingMessage::Kind::Response;
    }
    return msg;
  }
  if (!method->is_string() || (has_id && !valid_id(*id))) return msg;
  auto params = value.find("params");
  // Params are structured when present; null is taken as absent, as some clients send it.
  if (params != value.end() && !params->is_null()) {
    if (!params->is_object() && !params->is_array()) return msg;
    msg.params = std::move(*params);
  }
  msg.method = method->get<std::string>();
  msg.kind = has_id ? IncomingMessage::Kind::Request : IncomingMessage::Kind::Notification;
  return msg;
}

std::string response_body(const json& id, const json& result) {
  return dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_body(const json& id, const RpcError& error) {
  return dump(
      json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}});
}

std::string notification_body(std::string_view method, const json& params) {
  return dump(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

}  // namespace morvane::lsp
