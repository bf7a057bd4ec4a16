// The language server's reader and dispatcher: bytes as they would come from an editor, read
// in pieces whose size the first byte picks, handled with no methods behind the table. Every
// message the server writes must be a frame whose body is JSON.
// The messages are read and handled on one thread, as serve does minus its queue (a thread
// hand-over per message would cost most of the time); a first byte of 255 runs serve itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/server.hpp"

namespace {

class BytesSource final : public morvane::lsp::ByteSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size, std::size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}
  std::ptrdiff_t read_some(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, chunk_, size_ - pos_});
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class CheckingSink final : public morvane::lsp::ByteSink {
 public:
  bool write_all(std::string_view bytes) override {
    constexpr std::string_view head = "Content-Length: ";
    std::size_t end = bytes.find("\r\n\r\n");
    if (bytes.substr(0, head.size()) != head || end == std::string_view::npos) std::abort();
    std::string_view body = bytes.substr(end + 4);
    if (std::to_string(body.size()) != bytes.substr(head.size(), end - head.size())) std::abort();
    if (!nlohmann::json::accept(body)) std::abort();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvane::lsp;
  if (size == 0) return 0;
  std::size_t chunk = data[0] == 0 ? 65536 : data[0];
  BytesSource input(data + 1, size - 1, chunk);
  CheckingSink output;
  if (data[0] == 255) {
    serve(input, output, ServeOptions{});
    return 0;
  }
  ServerSession session(output, ServeOptions{});
  FrameReader reader(input);
  for (FrameEvent event = reader.next(); event.kind != FrameEvent::Kind::End; event = reader.next()) {
    if (event.kind != FrameEvent::Kind::Message) continue;
    IncomingMessage message = parse_message(event.text);
    bool notification = message.kind == IncomingMessage::Kind::Notification;
    if (notification && message.method == "exit") break;
    if (notification && message.method == "$/cancelRequest") continue;
    session.handle(message);
  }
  return 0;
}
