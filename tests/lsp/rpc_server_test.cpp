// The serve loop in process, with a method table behind it: routing, the states of the
// protocol, errors of handlers, cancellation of queued requests, a client that goes away,
// and standard output kept for the protocol.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lsp/rpc_message.hpp"
#include "lsp/rpc_stdio.hpp"
#include "lsp/server.hpp"

namespace morvane::lsp {
namespace {

using nlohmann::json;

// Runs serve between a scripted input and a sink that keeps what is written: JSON messages are
// framed into one text, read by the server and handled by a small method table, and the frames in
// the sink are parsed back for comparison. Where timing matters the server gets its own thread,
// and a mutex, a condition variable and a gate in the input hold the handler still while more
// messages arrive. There the handler must be released and the thread joined before the results are
// read. Some tests check parameters, text encoding and the redirection of standard output without
// serve.
std::string frames(const std::vector<json>& messages) {
  std::string text;
  for (const auto& m : messages) text += encode_frame(m.dump());
  return text;
}

// All of `text`, then the end of input; or, when `wait_for_interrupt`, no end until interrupted.
// With a gate, `tail` follows `text` once the gate has returned.
class ScriptSource final : public ByteSource {
 public:
  explicit ScriptSource(std::string text, bool wait_for_interrupt = false)
      : text_(std::move(text)), wait_(wait_for_interrupt) {}
  ScriptSource(std::string text, std::function<void()> gate, std::string tail)
      : text_(std::move(text)), wait_(false), gate_(std::move(gate)), tail_(std::move(tail)) {}
  std::ptrdiff_t read_some(char* buffer, std::size_t size) override {
    // The gate runs on the thread that reads, once the text has been handed out, and blocks it
    // until the test's condition holds. Clearing it makes it run once, and the tail then becomes
    // the text.
    if (pos_ == text_.size() && gate_) {
      gate_();
      gate_ = nullptr;
      text_ = std::move(tail_);
      pos_ = 0;
    }
    if (pos_ < text_.size()) {
      std::size_t n = std::min(size, text_.size() - pos_);
      std::memcpy(buffer, text_.data() + pos_, n);
      pos_ += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    std::unique_lock lock(mutex_);
    // Without wait_ this returns at once and 0 reports the end. With it the reader sleeps until
    // interrupt, and later reads end at once because the flag stays set.
    woken_.wait(lock, [&] { return !wait_ || interrupted_; });
    return 0;
  }
  void interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    woken_.notify_all();
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  bool wait_;
  std::function<void()> gate_;
  std::string tail_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool interrupted_ = false;
};

class CollectingSink final : public ByteSink {
 public:
  explicit CollectingSink(bool broken = false) : broken_(broken) {}
  bool write_all(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    text_.append(bytes);
    changed_.notify_all();
    return true;
  }
  std::vector<json> messages() {
    std::lock_guard lock(mutex_);
    // Parses a copy with the real FrameReader. Anything but a whole message ends the loop, so bad
    // output shows up as missing messages.
    ScriptSource source(text_);
    FrameReader reader(source);
    std::vector<json> out;
    for (FrameEvent e = reader.next(); e.kind == FrameEvent::Kind::Message; e = reader.next()) {
      out.push_back(json::parse(e.text));
    }
    return out;
  }
  // Looks at everything written so far, so a piece that came before the call is found too. Gives
  // false after 10 seconds instead of hanging.
  bool wait_for(std::string_view piece) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return text_.find(piece) != std::string::npos; });
  }

 private:
  bool broken_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

json request(json id, const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}, {"params", std::move(params)}};
}
json notification(const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}
json result(json id, json value) {
  return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(value)}};
}
json error(json id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", {{"code", code}, {"message", message}}}};
}

// A table of small methods that record what reached them.
struct Recorder {
  std::vector<InitializeInfo> initialized;
  std::vector<json> notes;
  std::vector<std::string> log;
};

class RecordingProvider final : public MethodProvider {
 public:
  // The handlers keep `this` and a reference to the client, and the provider one to the record, so
  // the provider has to stay at its address and the record has to outlive it.
  RecordingProvider(ClientSink& client, Recorder& record) : record_(record) {
    table_.requests["test/echo"] = [](const json& params) -> RequestResult { return params; };
    table_.requests["test/refuse"] = [](const json&) -> RequestResult {
      return Err{RpcError{-32001, "refused"}};
    };
    table_.requests["test/bad_params"] = [](const json& params) -> RequestResult {
      return params.at("missing");
    };
    table_.requests["test/throw"] = [](const json&) -> RequestResult { throw std::runtime_error("boom"); };
    table_.notifications["test/note"] = [this, &client](const json& params) {
      record_.notes.push_back(params);
      client.publish_diagnostics("file:///a.asm", json::array());
    };
  }
  void on_initialize(const InitializeInfo& info) override { record_.initialized.push_back(info); }
  MethodTable& methods() override { return table_; }

 private:
  Recorder& record_;
  MethodTable table_;
};

// Both functions hold a reference to the record, which therefore has to live until serve returns.
// Levels other than Error are all labelled as warnings.
ServeOptions recording_options(Recorder& record) {
  ServeOptions options;
  options.provider_factory = [&record](ClientSink& client) -> std::unique_ptr<MethodProvider> {
    return std::make_unique<RecordingProvider>(client, record);
  };
  options.log = [&record](LogLevel level, std::string_view text) {
    record.log.push_back((level == LogLevel::Error ? "error: " : "warning: ") + std::string(text));
  };
  return options;
}

TEST(Serve, RoutesToTheTableWithinTheLifeCycle) {
  Recorder record;
  ScriptSource input(frames({
      request(1, "test/echo"),
      notification("test/note", {{"early", true}}),
      request(2, "initialize",
              {{"rootUri", "file:///work/game"}, {"initializationOptions", {{"target", "zxnext"}}}}),
      notification("initialized"),
      request(3, "test/echo", {{"a", {1, 2}}}),
      request("4", "test/refuse"),
      request(5, "test/bad_params"),
      request(6, "test/throw"),
      request(7, "test/unknown"),
      notification("test/note", {{"n", 1}}),
      notification("test/other"),
      request(8, "shutdown"),
      request(9, "test/echo"),
      notification("test/note", {{"late", true}}),
  }));
  CollectingSink output;
  EXPECT_EQ(serve(input, output, recording_options(record)), ServeEnd::EndOfInput);

  auto messages = output.messages();
  // Nine requests give nine answers; the log message for `initialized` and the diagnostics
  // published by test/note make 11. They come in the order of the input, as nothing is cancelled.
  ASSERT_EQ(messages.size(), 11u);
  EXPECT_EQ(messages[0], error(1, -32002, "Server not initialized"));
  EXPECT_EQ(messages[1], result(2, initialize_result()));
  EXPECT_EQ(messages[2], notification("window/logMessage",
                                      {{"type", 3}, {"message", "Morvane Language Server initialized"}}));
  EXPECT_EQ(messages[3], result(3, {{"a", {1, 2}}}));
  EXPECT_EQ(messages[4], error("4", -32001, "refused"));
  // A json exception from reading params counts as the client's error, the runtime_error of
  // test/throw as the server's. The exception's text goes to the log and not to the client.
  EXPECT_EQ(messages[5], error(5, -32602, "Invalid params"));
  EXPECT_EQ(messages[6], error(6, -32603, "Internal error"));
  EXPECT_EQ(messages[7], error(7, -32601, "Method not found"));
  EXPECT_EQ(messages[8], notification("textDocument/publishDiagnostics",
                                      {{"uri", "file:///a.asm"}, {"diagnostics", json::array()}}));
  EXPECT_EQ(messages[9], result(8, nullptr));
  EXPECT_EQ(messages[10], error(9, -32600, "Invalid request"));

  ASSERT_EQ(record.initialized.size(), 1u);
  EXPECT_EQ(record.initialized[0].workspace_root, "/work/game");
  EXPECT_EQ(record.initialized[0].chosen_target, "zxnext");
  // Only the notification between initialize and shutdown arrives.
  EXPECT_EQ(record.notes, (std::vector<json>{{{"n", 1}}}));
  // A handler that returns an error of its own, as test/refuse does, is not logged, and neither
  // are messages dropped for coming too early or too late.
  EXPECT_EQ(record.log,
            (std::vector<std::string>{
                "error: test/bad_params request: [json.exception.out_of_range.403] key 'missing' not found",
                "error: test/throw request: boom",
                "error: Got a test/unknown request, but it is not implemented",
                "warning: Got a test/other notification, but it is not implemented",
            }));
}

TEST(Serve, InitializeParametersOnlyInTheirOwnShape) {
  struct Case {
    json params;
    std::optional<std::string> root, target;
  };
  // A value of the wrong type or scheme leaves its field empty and throws nothing. The `%20` is
  // decoded to a blank, rootPath is not used in place of a null rootUri, and `Target` with a
  // capital is another key.
  const std::vector<Case> cases = {
      {{{"rootUri", "file:///work/my%20game"}, {"initializationOptions", {{"target", "zx48"}}}},
       "/work/my game",
       "zx48"},
      {{{"rootUri", nullptr}, {"rootPath", "/work"}}, std::nullopt, std::nullopt},
      {{{"rootUri", "untitled:Untitled-1"}}, std::nullopt, std::nullopt},
      {{{"rootUri", "https://example.com/work"}}, std::nullopt, std::nullopt},
      {{{"rootUri", 7}}, std::nullopt, std::nullopt},
      {{{"initializationOptions", {{"target", 48}}}}, std::nullopt, std::nullopt},
      {{{"initializationOptions", {{"Target", "zx48"}}}}, std::nullopt, std::nullopt},
      {{{"initializationOptions", "zx48"}}, std::nullopt, std::nullopt},
      {json::array({"file:///work"}), std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    InitializeInfo info = read_initialize_params(c.params);
    EXPECT_EQ(info.workspace_root, c.root) << c.params.dump();
    EXPECT_EQ(info.chosen_target, c.target) << c.params.dump();
  }
}

TEST(Serve, CancelledRequestStillQueuedIsAnsweredAndNeverRuns) {
  // The mutex guards release and ran, and cv serves two waits: for request 2 to have started and
  // for the release.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::vector<int> ran;
  ServeOptions options;
  options.provider_factory = [&](ClientSink&) -> std::unique_ptr<MethodProvider> {
    struct Provider final : MethodProvider {
      MethodTable table;
      void on_initialize(const InitializeInfo&) override {}
      MethodTable& methods() override { return table; }
    };
    auto provider = std::make_unique<Provider>();
    provider->table.requests["test/slow"] = [&](const json& params) -> RequestResult {
      std::unique_lock lock(mutex);
      ran.push_back(params.at("n").get<int>());
      cv.notify_all();
      // Waiting gives up the mutex, so the gate and the test can get at the shared values. Once
      // release is true it stays so, and request 4 passes straight through.
      cv.wait(lock, [&] { return release; });
      return json(params.at("n"));
    };
    return provider;
  };
  // The cancellations are read only once request 2 holds the handler thread.
  auto request_2_running = [&] {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return !ran.empty(); });
  };
  // Requests 3 and 4 are sent before the gate, behind the blocked request 2. The last cancellation
  // carries the id `3` as a string, which must not bring a second answer for the number 3.
  ScriptSource input(
      frames({request(1, "initialize"), request(2, "test/slow", {{"n", 2}}),
              request(3, "test/slow", {{"n", 3}}), request(4, "test/slow", {{"n", 4}})}),
      request_2_running,
      frames({notification("$/cancelRequest", {{"id", 3}}),
              // the running request: too late to cancel
              notification("$/cancelRequest", {{"id", 2}}), notification("$/cancelRequest", {{"id", "3"}})}));
  CollectingSink output;
  std::thread server([&] { serve(input, output, options); });
  // The answer to the cancellation comes while request 2 still holds the handler thread.
  EXPECT_TRUE(output.wait_for("Request cancelled"));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  server.join();

  EXPECT_EQ(ran, (std::vector<int>{2, 4}));
  auto messages = output.messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], result(1, initialize_result()));
  // The answer for 3 precedes the result of 2, as it was written while 2 was still blocked.
  EXPECT_EQ(messages[1], error(3, -32800, "Request cancelled"));
  EXPECT_EQ(messages[2], result(2, 2));
  EXPECT_EQ(messages[3], result(4, 4));
}

TEST(Serve, AChangeWithANewerOneQueuedForItsDocumentRunsAsSuperseded) {
  std::mutex mutex;
  std::condition_variable cv;
  bool first_running = false, release = false;
  std::vector<std::string> ran;
  ServeOptions options;
  options.provider_factory = [&](ClientSink&) -> std::unique_ptr<MethodProvider> {
    struct Provider final : MethodProvider {
      MethodTable table;
      void on_initialize(const InitializeInfo&) override {}
      MethodTable& methods() override { return table; }
    };
    auto provider = std::make_unique<Provider>();
    // Captured by copy below: the handlers outlive the factory call in which this lambda lives,
    // and a reference to it would dangle.
    const auto name = [](const json& params) {
      return params["textDocument"]["uri"].get<std::string>() + params["n"].dump();
    };
    provider->table.notifications["test/change"] = [&, name](const json& params) {
      std::unique_lock lock(mutex);
      ran.push_back(name(params));
      first_running = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    };
    provider->table.superseded["test/change"] = [&, name](const json& params) {
      std::lock_guard lock(mutex);
      ran.push_back(name(params) + " superseded");
    };
    provider->table.requests["test/echo"] = [&](const json& params) -> RequestResult {
      std::lock_guard lock(mutex);
      ran.push_back("echo");
      return params;
    };
    return provider;
  };
  const auto change = [](const char* uri, int n) {
    return notification("test/change", {{"textDocument", {{"uri", uri}}}, {"n", n}});
  };
  // The rest arrives while the first change holds the handler thread; the cancellation of
  // request 9, answered on arrival, tells that everything before it is queued.
  ScriptSource input(frames({request(1, "initialize"), notification("initialized"), change("a", 1)}),
                     [&] {
                       std::unique_lock lock(mutex);
                       cv.wait(lock, [&] { return first_running; });
                     },
                     frames({change("a", 2), change("b", 1), request(2, "test/echo"), change("a", 3),
                             change("a", 4), request(9, "test/echo"), notification("$/cancelRequest", {{"id", 9}})}));
  CollectingSink output;
  std::thread server([&] { serve(input, output, options); });
  EXPECT_TRUE(output.wait_for("Request cancelled"));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  server.join();
  // a2 and a3 have a newer change of a behind them; b1 and a4 have none. A request between
  // them changes nothing.
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2 superseded", "b1", "echo", "a3 superseded", "a4"}));
}

TEST(Serve, ClientGoneEndsTheLoopWhileInputStaysOpen) {
  // The failed write of the answer to initialize has to end the loop, while the source gives no
  // end of input until it is interrupted.
  ScriptSource input(frames({request(1, "initialize")}), /*wait_for_interrupt=*/true);
  CollectingSink output(/*broken=*/true);
  EXPECT_EQ(serve(input, output, ServeOptions{}), ServeEnd::WriteFailed);
}

TEST(Serve, ExitEndsTheLoopWithoutReadingFurther) {
  // The shutdown request is already in the text behind `exit` but gets no answer. No shutdown came
  // before the exit, and the result is still Exit.
  ScriptSource input(frames({request(1, "initialize"), notification("exit"), request(2, "shutdown")}),
                     /*wait_for_interrupt=*/true);
  CollectingSink output;
  EXPECT_EQ(serve(input, output, ServeOptions{}), ServeEnd::Exit);
  EXPECT_EQ(output.messages(), (std::vector<json>{result(1, initialize_result())}));
}

TEST(Serve, TextsThatAreNotUtf8AreWrittenWithReplacements) {
  // The byte 0xFF cannot occur in UTF-8, and nlohmann's dump throws on it by default. The expected
  // bytes EF BF BD are U+FFFD, the replacement character.
  EXPECT_EQ(
      notification_body("window/logMessage", {{"message", "a\xff"}}),
      "{\"jsonrpc\":\"2.0\",\"method\":\"window/logMessage\",\"params\":{\"message\":\"a\xef\xbf\xbd\"}}");
}

std::string drain(int fd) {
  std::string text;
  char buffer[256];
  // Reads until every write end of the pipe is closed, so a caller that leaves one open waits
  // forever.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(ProtocolOutput, StrayPrintsGoToStandardError) {
  int out_pipe[2], err_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  ASSERT_EQ(pipe(err_pipe), 0);
  // Empties the buffers while they still lead to the real outputs, or earlier text would end up in
  // the pipes.
  std::fflush(stdout);
  std::fflush(stderr);
  int saved_out = dup(1), saved_err = dup(2);
  dup2(out_pipe[1], 1);
  dup2(err_pipe[1], 2);
  // Leaves descriptors 1 and 2 as the pipes' write ends, so that drain can reach the end later.
  close(out_pipe[1]);
  close(err_pipe[1]);

  auto protocol = take_protocol_output();
  std::printf("stray print\n");
  // Has to happen before descriptor 1 is put back, or the buffered print would go to the real
  // output and not through the redirection.
  std::fflush(stdout);
  bool wrote = protocol.ok() && FdSink(*protocol).write_all("protocol only");
  // This descriptor is another write end of out_pipe and would keep drain waiting.
  if (protocol.ok()) close(*protocol);

  // Restoring closes the last write ends, which lets drain finish. It comes before the assertion
  // so that a failure is printed on the real output and an early return leaves nothing redirected.
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  ASSERT_TRUE(protocol.ok()) << protocol.error();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(drain(out_pipe[0]), "protocol only");
  EXPECT_EQ(drain(err_pipe[0]), "stray print\n");
  close(out_pipe[0]);
  close(err_pipe[0]);
}

}  // namespace
}  // namespace morvane::lsp
