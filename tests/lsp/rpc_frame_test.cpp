// The frame reader over streams that arrive whole or a byte at a time: good frames, frames
// it must skip, and how it finds the next frame after a bad one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lsp/rpc_frame.hpp"

namespace morvane::lsp {
namespace {

// Hands out `text` in pieces of at most `chunk` bytes, then `filler` bytes of 'x' if asked.
class TextSource final : public ByteSource {
 public:
  // Hands out the text, then the filler, then the tail. The filler is made up on the fly, so a
  // body of 64 MiB can pass without being held here.
  TextSource(std::string text, std::size_t chunk, std::uint64_t filler = 0, std::string tail = "")
      : text_(std::move(text)), chunk_(chunk), filler_(filler), tail_(std::move(tail)) {}
  std::ptrdiff_t read_some(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, chunk_);
    if (pos_ < text_.size()) {
      n = std::min(n, text_.size() - pos_);
      std::memcpy(buffer, text_.data() + pos_, n);
      pos_ += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    if (filler_ > 0) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, filler_));
      std::memset(buffer, 'x', n);
      filler_ -= n;
      return static_cast<std::ptrdiff_t>(n);
    }
    // With text and filler used up, the tail takes the place of the text and is read once. It is
    // cleared because a moved-from string's content is unspecified, and leftovers would be handed
    // out again. An empty text then means the end, here and on later calls.
    text_ = std::move(tail_);
    tail_.clear();
    pos_ = 0;
    if (text_.empty()) return 0;
    return read_some(buffer, size);
  }

 private:
  std::string text_;
  std::size_t chunk_;
  std::uint64_t filler_;
  std::string tail_;
  std::size_t pos_ = 0;
};

// Events as short texts: "M:<body>", "S:<why>"; the final End is left out.
std::vector<std::string> read_all(ByteSource& source) {
  FrameReader reader(source);
  std::vector<std::string> events;
  // The bound turns a reader that keeps giving events into a failed test instead of a hang.
  for (int guard = 0; guard < 100; ++guard) {
    FrameEvent e = reader.next();
    if (e.kind == FrameEvent::Kind::End) return events;
    events.push_back((e.kind == FrameEvent::Kind::Message ? "M:" : "S:") + e.text);
  }
  ADD_FAILURE() << "the reader never reached the end";
  return events;
}

struct FrameCase {
  const char* name;
  std::string input;
  std::vector<std::string> events;
};

TEST(FrameReader, ReadsSkipsAndResynchronises) {
  // Put behind a bad frame, it shows by its `M:[]` that the reader found its way back.
  const std::string good = "Content-Length: 2\r\n\r\n[]";
  // A bad length gives no byte count to skip by, so the reader has to find the next header itself,
  // even in `{}Content-Length: 2` where it follows the leftover body with no line break.
  // 18446744073709551616 is 2 to the power of 64, one more than 64 bits hold; one less is a number
  // but far above the limit, and skipping such a body uses up the input. Input that ends inside an
  // otherwise good frame gives no event.
  const std::vector<FrameCase> cases = {
      {"back to back", "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"M:{}", "M:[1]"}},
      {"other headers, any case, blanks around the value",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-LENGTH:\t 2 \r\n\r\n{}",
       {"M:{}"}},
      {"bare line feeds", "Content-Length: 2\n\n{}", {"M:{}"}},
      {"empty body", "Content-Length: 0\r\n\r\n" + good, {"M:", "M:[]"}},
      {"no length",
       "Content-Type: x\r\n\r\n{\"a\":1}" + good,
       {"S:header block without Content-Length", "M:[]"}},
      {"length not a number",
       "Content-Length: 2x\r\n\r\n{}" + good,
       {"S:Content-Length is not a usable number", "M:[]"}},
      {"negative length",
       "Content-Length: -2\r\n\r\n{}" + good,
       {"S:Content-Length is not a usable number", "M:[]"}},
      {"length beyond 64 bits",
       "Content-Length: 18446744073709551616\r\n\r\n{}" + good,
       {"S:Content-Length is not a usable number", "M:[]"}},
      {"largest 64-bit length, input ends inside it",
       "Content-Length: 18446744073709551615\r\n\r\n{}",
       {"S:Content-Length 18446744073709551615 is above the limit of 67108864 bytes"}},
      {"body longer than announced",
       "Content-Length: 2\r\n\r\n{}}}" + good,
       {"M:{}", "S:malformed header line", "M:[]"}},
      {"garbage before the first header", "hello\r\n" + good, {"S:malformed header line", "M:[]"}},
      {"stray blank line between frames",
       good + "\r\n" + good,
       {"M:[]", "S:header block without Content-Length", "M:[]"}},
      {"truncated body", good + "Content-Length: 10\r\n\r\n{\"a\"", {"M:[]"}},
      {"truncated header", good + "Content-Len", {"M:[]"}},
      {"header block without its end", good + "Content-Length: 2\r\n", {"M:[]"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    // One byte at a time cuts every marker apart, 7 cuts at shifting places, and 1 MiB takes each
    // of these inputs whole.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      TextSource source(c.input, chunk);
      EXPECT_EQ(read_all(source), c.events) << c.name << ", read " << chunk << " bytes at a time";
    }
  }
}

TEST(FrameReader, OverlongHeaderBlockIsDroppedAndTheNextFrameRead) {
  // The line does not end within the limit: 8 bytes of `X-Junk: ` and 65546 of filler, against
  // 65536. Just one skip is reported for it.
  TextSource source("X-Junk: ", 4096, kMaxHeaderBytes + 10, "\r\n\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(read_all(source), (std::vector<std::string>{"S:header block longer than 65536 bytes", "M:{}"}));
}

TEST(FrameReader, BodyAboveTheLimitIsSkippedNotKept) {
  // 64 MiB + 1 bytes of body stream past; the frame after them is read.
  std::string head = "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\n";
  // The filler has to match the announced length exactly, or the skip would end before or after
  // the start of the frame in the tail.
  TextSource source(head, 1 << 16, kMaxBodyBytes + 1, "Content-Length: 2\r\n\r\n{}");
  EXPECT_EQ(read_all(source), (std::vector<std::string>{
                                  "S:Content-Length 67108865 is above the limit of 67108864 bytes", "M:{}"}));

  // A body of exactly the limit is still a message.
  head = "Content-Length: " + std::to_string(kMaxBodyBytes) + "\r\n\r\n";
  TextSource at_limit(head, 1 << 16, kMaxBodyBytes);
  FrameReader reader(at_limit);
  FrameEvent e = reader.next();
  EXPECT_EQ(e.kind, FrameEvent::Kind::Message);
  EXPECT_EQ(e.text.size(), kMaxBodyBytes);
}

TEST(FrameReader, EncodedFrameReadsBack) {
  std::string body = "{\"text\":\"caf\xc3\xa9\"}";
  std::string frame = encode_frame(body);
  // 16 counts bytes: the body has 15 characters, and the accented one takes two bytes in UTF-8.
  EXPECT_EQ(frame, "Content-Length: 16\r\n\r\n" + body);
  TextSource source(frame + frame, 3);
  EXPECT_EQ(read_all(source), (std::vector<std::string>{"M:" + body, "M:" + body}));
}

}  // namespace
}  // namespace morvane::lsp
