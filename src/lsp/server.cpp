/*
 * Serves one client with two threads. The reader thread turns frames into messages and queues
 * them, answering cancellations itself; the thread that calls serve() pops them in order and
 * passes them to the dispatcher, which keeps the protocol state and calls the provider's handlers.
 * Both threads write through one locked writer, whose failure flag tells either of them to stop.
 * An exit notification or the end of input closes the queue; what it still holds is handled,
 * unless the client is gone, before serve() joins the reader and reports how the session ended.
 */
#include "lsp/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "lsp/rpc_message.hpp"
#include "lsp/server_heap.hpp"

namespace morvane::lsp {

using nlohmann::json;

namespace {

// Writes each message whole; the first failed write marks the client as gone.
class MessageWriter final : public ClientSink {
 public:
  explicit MessageWriter(ByteSink& sink) : sink_(sink) {}

  bool write(std::string_view body) { return write_parts({body}); }
  // One message whose body is the parts in order, written without joining them.
  bool write_parts(std::initializer_list<std::string_view> parts) {
    return write_parts(std::span<const std::string_view>(parts.begin(), parts.size()));
  }
  bool write_parts(std::span<const std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    const std::string header = fmt::format("Content-Length: {}\r\n\r\n", size);
    // The lock covers the header and all parts together: the reader thread answers cancellations
    // while the handler thread may be writing, and their frames must not interleave.
    std::lock_guard lock(mutex_);
    if (failed_) return false;
    bool ok = sink_.write_all(header);
    for (std::string_view part : parts) ok = ok && sink_.write_all(part);
    // Stays set for good. The frame may have been cut off in the middle, and a client would take
    // the next header for the rest of that body.
    if (!ok) failed_ = true;
    return !failed_;
  }
  bool failed() const { return failed_; }

  void log_message(int type, std::string_view text) override {
    write(notification_body("window/logMessage", {{"type", type}, {"message", text}}));
  }
  void publish_diagnostics(std::string_view uri, json diagnostics) override {
    write(notification_body("textDocument/publishDiagnostics",
                            {{"uri", uri}, {"diagnostics", std::move(diagnostics)}}));
  }
  // As notification_body writes it: the members in key order, no spaces.
  void publish_diagnostics_text(std::string_view uri, const std::vector<std::string_view>& elements) override {
    const std::string uri_text = json(uri).dump(-1, ' ', false, json::error_handler_t::replace);
    std::vector<std::string_view> parts;
    parts.reserve(elements.size() + 3);
    parts.push_back(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[)");
    // Nothing is put between the elements, so each one after the first has to bring its own comma:
    // the texts {} and ,{} give [{},{}].
    parts.insert(parts.end(), elements.begin(), elements.end());
    parts.push_back(R"(],"uri":)");
    // The parts are views, so uri_text has to live until write_parts returns.
    parts.push_back(uri_text);
    parts.push_back("}}");
    write_parts(parts);
  }

 private:
  ByteSink& sink_;
  std::mutex mutex_;
  std::atomic<bool> failed_{false};
};

// params.textDocument.uri of a message, when it is a text.
const std::string* document_uri(const IncomingMessage& message) {
  // The pointer returned leads into the message and must not outlive it. A missing or mistyped
  // member gives null instead of an exception.
  if (!message.params.is_object()) return nullptr;
  const auto document = message.params.find("textDocument");
  if (document == message.params.end() || !document->is_object()) return nullptr;
  const auto uri = document->find("uri");
  return uri != document->end() && uri->is_string() ? uri->get_ptr<const std::string*>() : nullptr;
}

// Messages between the reader thread and the handler thread.
class MessageQueue {
 public:
  void push(IncomingMessage message) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      // Closing drops nothing: pop hands out the remaining messages before it reports the end.
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The next message; none once the queue is closed and empty. When none comes within `idle`,
  // `on_idle` runs once (outside the lock) before the wait goes on.
  std::optional<IncomingMessage> pop(std::chrono::milliseconds idle, void (*on_idle)()) {
    std::unique_lock lock(mutex_);
    const auto arrived = [&] { return closed_ || !items_.empty(); };
    if (!ready_.wait_for(lock, idle, arrived)) {
      // Lets the reader thread push while on_idle runs. The wait below tests the condition before
      // it sleeps, so a message pushed in that time, whose notification found nobody waiting, is
      // not missed.
      lock.unlock();
      on_idle();
      lock.lock();
    }
    ready_.wait(lock, arrived);
    if (items_.empty()) return std::nullopt;
    IncomingMessage message = std::move(items_.front());
    items_.pop_front();
    return message;
  }
  // Whether a notification of the same method for the same document waits behind `message`
  // (which has left the queue already).
  bool holds_newer(const IncomingMessage& message) {
    const std::string* uri = document_uri(message);
    if (uri == nullptr) return false;
    std::lock_guard lock(mutex_);
    // Looks through all waiting items, so requests or changes to other documents in between do not
    // hide a newer one. With changes A, B and C to one document queued, A and B find a successor
    // when popped and C does not.
    return std::any_of(items_.begin(), items_.end(), [&](const IncomingMessage& item) {
      if (item.kind != IncomingMessage::Kind::Notification || item.method != message.method) return false;
      const std::string* other = document_uri(item);
      return other != nullptr && *other == *uri;
    });
  }
  // Removes the queued request with this id; false when none waits (it ran or never came).
  bool take_request(const json& id) {
    std::lock_guard lock(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->kind == IncomingMessage::Kind::Request && it->id == id) {
        // Removal under the lock settles the race with pop: a request is either popped by the
        // handler thread or taken here, so a cancelled one is not answered twice.
        items_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<IncomingMessage> items_;
  bool closed_ = false;
};

class EmptyProvider final : public MethodProvider {
 public:
  void on_initialize(const InitializeInfo&) override {}
  MethodTable& methods() override { return table_; }

 private:
  MethodTable table_;
};

// The reader thread and the handler thread both log, so the function given has to bear calls from
// either. An empty one drops the line.
void log_line(const ServerLog& log, LogLevel level, std::string_view text) {
  if (log) log(level, text);
}

// The reader thread: frames to messages; cancellation and exit take effect on arrival.
void read_messages(ByteSource& input, MessageQueue& queue, ServerSession& session, const ServerLog& log,
                   std::atomic<bool>& exit_seen) {
  FrameReader reader(input);
  while (!session.client_gone()) {
    FrameEvent event = reader.next();
    if (event.kind == FrameEvent::Kind::End) break;
    if (event.kind == FrameEvent::Kind::Skipped) {
      log_line(log, LogLevel::Warning, fmt::format("skipped an incoming message: {}", event.text));
      continue;
    }
    IncomingMessage message = parse_message(event.text);
    if (message.kind == IncomingMessage::Kind::Notification && message.method == "exit") {
      // Exit is not queued: the loop ends and whatever follows in the stream is left unhandled.
      // Messages queued before it stay in the queue.
      exit_seen = true;
      break;
    }
    if (message.kind == IncomingMessage::Kind::Notification && message.method == "$/cancelRequest") {
      const json* id =
          message.params.is_object() && message.params.contains("id") ? &message.params["id"] : nullptr;
      // A request that is running or already answered is no longer queued; the cancellation then
      // has no effect and gets no reply.
      if (id && queue.take_request(*id)) {
        session.write(error_body(*id, RpcError{rpc_code::kRequestCancelled, "Request cancelled"}));
      }
      continue;
    }
    // Unparsable and invalid bodies are queued as well, so their error replies are sent in turn by
    // the handler thread.
    queue.push(std::move(message));
  }
  // Without this the handler thread would wait in pop for good once the reader has stopped.
  queue.close();
}

// The handler thread's side: the protocol's states and the routing of each message.
class Dispatcher {
 public:
  Dispatcher(MethodProvider& provider, MessageWriter& writer, const ServerLog& log)
      : provider_(provider), writer_(writer), log_(log) {}

  bool can_be_superseded(const IncomingMessage& message) const {
    return message.kind == IncomingMessage::Kind::Notification &&
           provider_.methods().superseded.count(message.method) != 0;
  }

  void handle(const IncomingMessage& message, bool superseded) {
    switch (message.kind) {
      case IncomingMessage::Kind::ParseError:
        return reply_error(nullptr, rpc_code::kParseError, "Parse error");
      case IncomingMessage::Kind::Invalid:
        return reply_error(message.id, rpc_code::kInvalidRequest, "Invalid request");
      case IncomingMessage::Kind::Response:
        return log_line(log_, LogLevel::Warning, "received a response, but the server sent no request");
      case IncomingMessage::Kind::Request:
        return handle_request(message);
      case IncomingMessage::Kind::Notification:
        return handle_notification(message, superseded);
    }
  }

 private:
  enum class State { WaitingForInitialize, Running, ShutDown };

  void reply_error(const json& id, int code, std::string message) {
    writer_.write(error_body(id, RpcError{code, std::move(message)}));
  }

  void handle_request(const IncomingMessage& message) {
    if (message.method == "initialize") {
      if (state_ != State::WaitingForInitialize) {
        if (state_ == State::Running) {
          log_line(log_, LogLevel::Warning, "received duplicate `initialize` request, ignoring");
        }
        return reply_error(message.id, rpc_code::kInvalidRequest, "Invalid request");
      }
      InitializeInfo info = read_initialize_params(message.params);
      try {
        provider_.on_initialize(info);
      } catch (const std::exception& e) {
        log_line(log_, LogLevel::Error, fmt::format("initialize: {}", e.what()));
      }
      // Reached even when the provider's on_initialize threw: the failure is logged, and the
      // client still gets the initialize result.
      state_ = State::Running;
      writer_.write(response_body(message.id, initialize_result()));
      return;
    }
    if (state_ == State::WaitingForInitialize) {
      return reply_error(message.id, rpc_code::kServerNotInitialized, "Server not initialized");
    }
    if (state_ == State::ShutDown)
      return reply_error(message.id, rpc_code::kInvalidRequest, "Invalid request");
    if (message.method == "shutdown") {
      // From here on requests are refused and notifications dropped, but the session itself goes
      // on until exit, the end of input or a failed write.
      state_ = State::ShutDown;
      writer_.write(response_body(message.id, nullptr));
      return;
    }
    auto& requests = provider_.methods().requests;
    auto handler = requests.find(message.method);
    auto& text_requests = provider_.methods().text_requests;
    // Text handlers come first, so a method found in both tables is answered by its text handler.
    // The not-found test has to wait until after this, since a method with a text handler alone is
    // missing from requests.
    if (auto text_handler = text_requests.find(message.method); text_handler != text_requests.end())
      return answer_with_text(message, text_handler->second);
    if (handler == requests.end()) {
      log_line(log_, LogLevel::Error,
               fmt::format("Got a {} request, but it is not implemented", message.method));
      return reply_error(message.id, rpc_code::kMethodNotFound, "Method not found");
    }
    answer_guarded(message, [&] {
      RequestResult result = handler->second(message.params);
      if (result.ok()) {
        writer_.write(response_body(message.id, result.value()));
      } else {
        writer_.write(error_body(message.id, result.error()));
      }
    });
  }

  // A handler that throws answers with an error instead of ending the server.
  template <typename Answer>
  void answer_guarded(const IncomingMessage& message, Answer&& answer) {
    // The JSON library's exception derives from std::exception, so its handler has to stand first.
    // Reading a parameter as the wrong type thus answers Invalid params, while a
    // std::runtime_error answers Internal error.
    try {
      answer();
    } catch (const nlohmann::json::exception& e) {
      log_line(log_, LogLevel::Error, fmt::format("{} request: {}", message.method, e.what()));
      reply_error(message.id, rpc_code::kInvalidParams, "Invalid params");
    } catch (const std::exception& e) {
      log_line(log_, LogLevel::Error, fmt::format("{} request: {}", message.method, e.what()));
      reply_error(message.id, rpc_code::kInternalError, "Internal error");
    }
  }

  // As response_body writes it (the members in key order, no spaces), the result as given.
  void answer_with_text(const IncomingMessage& message, const TextRequestHandler& handler) {
    answer_guarded(message, [&] {
      TextRequestResult result = handler(message.params);
      if (!result.ok()) return (void)writer_.write(error_body(message.id, result.error()));
      const std::string id = message.id.dump(-1, ' ', false, json::error_handler_t::replace);
      // The result text goes in as it is, so it has to be one complete JSON value. Id 7 and the
      // text [] give {"id":7,"jsonrpc":"2.0","result":[]}.
      writer_.write_parts({R"({"id":)", id, R"(,"jsonrpc":"2.0","result":)", result.value(), "}"});
    });
  }

  void handle_notification(const IncomingMessage& message, bool superseded) {
    // Before initialize and after shutdown, notifications are dropped.
    if (state_ != State::Running) return;
    if (message.method == "initialized") {
      writer_.log_message(3, "Morvane Language Server initialized");
      return;
    }
    // A superseded message still reaches a handler, the one in the superseded table. serve() sets
    // the flag after can_be_superseded has found the method there, so the lookup succeeds.
    auto& notifications = superseded ? provider_.methods().superseded : provider_.methods().notifications;
    auto handler = notifications.find(message.method);
    if (handler == notifications.end()) {
      log_line(log_, LogLevel::Warning,
               fmt::format("Got a {} notification, but it is not implemented", message.method));
      return;
    }
    try {
      handler->second(message.params);
    } catch (const std::exception& e) {
      // A notification has no id to answer, so the failure is logged and no error reply is sent.
      log_line(log_, LogLevel::Error, fmt::format("{} notification: {}", message.method, e.what()));
    }
  }

  MethodProvider& provider_;
  MessageWriter& writer_;
  const ServerLog& log_;
  State state_ = State::WaitingForInitialize;
};

}  // namespace

std::unique_ptr<MethodProvider> make_empty_method_provider(ClientSink&) {
  return std::make_unique<EmptyProvider>();
}

// The order of the members matters: the factory is given the writer, so the writer is built first,
// and destruction runs backwards from the dispatcher to the writer. The dispatcher refers to the
// other members, so the object must stay in place; ServerSession keeps it on the heap.
struct ServerSession::State {
  State(ByteSink& output, const ServeOptions& options) : writer(output), log(options.log) {
    if (options.provider_factory) provider = options.provider_factory(writer);
    // A missing factory and one that returns null both end here, so the dispatcher always has a
    // provider to refer to.
    if (!provider) provider = make_empty_method_provider(writer);
    dispatcher.emplace(*provider, writer, log);
  }
  MessageWriter writer;
  ServerLog log;
  std::unique_ptr<MethodProvider> provider;
  std::optional<Dispatcher> dispatcher;
};

ServerSession::ServerSession(ByteSink& output, const ServeOptions& options)
    : state_(std::make_unique<State>(output, options)) {}
ServerSession::~ServerSession() = default;

void ServerSession::handle(const IncomingMessage& message, bool superseded) {
  state_->dispatcher->handle(message, superseded);
}
bool ServerSession::can_be_superseded(const IncomingMessage& message) const {
  return state_->dispatcher->can_be_superseded(message);
}
bool ServerSession::write(std::string_view body) { return state_->writer.write(body); }
bool ServerSession::client_gone() const { return state_->writer.failed(); }

ServeEnd serve(ByteSource& input, ByteSink& output, const ServeOptions& options) {
  ServerSession session(output, options);
  MessageQueue queue;
  std::atomic<bool> exit_seen{false};
  // The thread uses the session, the queue and the flag by reference, so they are declared before
  // it and it is joined before they go.
  std::thread reader([&] { read_messages(input, queue, session, options.log, exit_seen); });

  while (auto message = queue.pop(std::chrono::milliseconds(kServerIdleMilliseconds), release_server_heap)) {
    // A change that a newer queued change to the same document supersedes is not analysed.
    session.handle(*message, session.can_be_superseded(*message) && queue.holds_newer(*message));
    advise_server_heap();
    if (session.client_gone()) break;
  }
  // The client is gone: wake the reader from its wait for input.
  if (session.client_gone()) input.interrupt();
  reader.join();
  // A failed write outranks an exit notification that was seen as well.
  if (session.client_gone()) return ServeEnd::WriteFailed;
  return exit_seen ? ServeEnd::Exit : ServeEnd::EndOfInput;
}

}  // namespace morvane::lsp
