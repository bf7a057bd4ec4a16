// The language server's reader and dispatcher: bytes as they would come from an editor, read
// in pieces whose size the first byte picks, handled with no methods behind the table. Every
// message the server writes must be a frame whose body is JSON.
// The messages are read and handled on one thread, as serve does minus its queue (a thread
// hand-over per message would cost most of the time); a first byte of 255 runs serve itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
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

// A frame may come in several writes (its header, then the pieces of its body); every frame
// is checked once it is complete, and the input must end on a frame's end.
class CheckingSink final : public morvane::lsp::ByteSink {
 public:
  ~CheckingSink() override {
    if (!pending_.empty()) std::abort();
  }
  bool write_all(std::string_view bytes) override {
    pending_.append(bytes);
    for (;;) {
      constexpr std::string_view head = "Content-Length: ";
      const std::string_view text = pending_;
      const std::size_t end = text.find("\r\n\r\n");
      if (end == std::string_view::npos) {
        if (text.substr(0, std::min(text.size(), head.size())) != head.substr(0, std::min(text.size(), head.size())))
          std::abort();
        return true;
      }
      if (text.substr(0, head.size()) != head) std::abort();
      const std::string length(text.substr(head.size(), end - head.size()));
      if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) std::abort();
      const std::size_t size = std::strtoull(length.c_str(), nullptr, 10);
      if (text.size() - end - 4 < size) return true;
      if (!nlohmann::json::accept(text.substr(end + 4, size))) std::abort();
      pending_.erase(0, end + 4 + size);
    }
  }

 private:
  std::string pending_;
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
