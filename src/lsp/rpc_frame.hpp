// The language server's transport: Content-Length framed messages read from a byte stream
// and written to one. The reader never trusts the stream: a header block that names no
// usable length is skipped and reading resynchronises at the next "Content-Length:", a body
// above the size limit is skipped without being kept, and a body is kept only as its bytes
// arrive, never allocated from the declared length.
// A FrameReader belongs to one thread; ByteSource::interrupt may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::lsp {

// The largest message body accepted; larger ones are skipped.
inline constexpr std::uint64_t kMaxBodyBytes = 64ull << 20;
// The longest header block kept while its end is looked for.
inline constexpr std::size_t kMaxHeaderBytes = 64u << 10;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of input, or -1 on
  // an error (which also ends the input).
  virtual std::ptrdiff_t read_some(char* buffer, std::size_t size) = 0;
  // Makes a blocked or later read_some return the end of input. Safe from any thread.
  virtual void interrupt() {}
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes`; false when the stream is gone.
  virtual bool write_all(std::string_view bytes) = 0;
};

struct FrameEvent {
  enum class Kind {
    Message,  // `text` holds a whole body
    Skipped,  // a frame could not be used; `text` says why
    End,      // end of input (a truncated last frame ends it too)
  };
  Kind kind = Kind::End;
  std::string text;
};

class FrameReader {
 public:
  explicit FrameReader(ByteSource& source);
  FrameEvent next();

 private:
  enum class HeaderOutcome { Length, Unusable, TooLong, End };
  bool fill();
  bool get(char& c);
  HeaderOutcome read_header_block(std::uint64_t& length, std::string& why);
  bool find_next_header();
  bool skip_bytes(std::uint64_t count);

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  // Set after a frame could not be used: the next frame starts at the next "Content-Length:".
  bool resync_ = false;
  // Text already taken from the stream that opens the next header block.
  std::string pending_line_;
  // Whether pending_line_ is a whole line already (else its rest is still in the stream).
  bool pending_complete_ = false;
};

// "Content-Length: {}\r\n\r\n" followed by the body.
std::string encode_frame(std::string_view body);

}  // namespace morvane::lsp
